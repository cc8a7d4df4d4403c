// Ending the process: the failure report and the fail-fast end, from the main
// thread and from a named thread, and the orderly exit with a code.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "child_process.hpp"
#include "kerangka/backend.hpp"

namespace {

namespace platform = kerangka::platform;

constexpr DWORD kStackBufferOverrun = 0xC0000409;  // how a fail-fast request ends a process

std::string location_text(const platform::SourceLocation& where) {
  return std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column());
}

// Writes the report's location as a line, then output that only a flush gets
// out (standard output is a pipe, so fully buffered), then fails.
VELTARO_CHILD_ROUTINE(fatal_on_main_thread) {
  const auto where = platform::SourceLocation::current();
  wintest::say(location_text(where));
  std::fputs("written before the report", stdout);
  platform::fatal("gagal menjalankan Veltaro PRO Online: Runtime(\"r\xC3\xBBsak\")", where);
}

VELTARO_CHILD_ROUTINE(fatal_on_named_thread) {
  const auto made = platform::run_on_thread("context-gen", 1 << 20, [] { platform::fatal("from the context thread"); });
  return made.ok() ? 0 : 1;
}

// A static object whose destructor would show if the exit ran them.
struct Announcer {
  bool armed = false;
  ~Announcer() {
    if (!armed) return;
    std::fputs("static destructor ran", stdout);
    std::fflush(stdout);
  }
};
Announcer announcer;

VELTARO_CHILD_ROUTINE(exit_with_code) {
  announcer.armed = true;
  std::fputs("written before the exit", stdout);
  platform::exit_process(1234);
}

TEST(Fatal, ReportsOnStandardErrorThenFailsFast) {
  const wintest::Finished finished = wintest::run_child("fatal_on_main_thread");
  EXPECT_EQ(finished.exit_code, kStackBufferOverrun);
  const auto newline = finished.out.find('\n');
  ASSERT_NE(newline, std::string::npos) << finished.out;
  const std::string location = finished.out.substr(0, newline);
  EXPECT_EQ(location.rfind("tests/win/process_end_test.cpp:", 0), 0u) << location;
  EXPECT_EQ(finished.out.substr(newline + 1), "written before the report");
  EXPECT_EQ(finished.err, "thread 'main' panicked at " + location +
                              ":\ngagal menjalankan Veltaro PRO Online: Runtime(\"r\xC3\xBBsak\")\n");
}

TEST(Fatal, NamesTheThreadItHappensOn) {
  const wintest::Finished finished = wintest::run_child("fatal_on_named_thread");
  EXPECT_EQ(finished.exit_code, kStackBufferOverrun);
  const std::string head = "thread 'context-gen' panicked at tests/win/process_end_test.cpp:";
  EXPECT_EQ(finished.err.rfind(head, 0), 0u) << finished.err;
  const std::string tail = ":\nfrom the context thread\n";
  ASSERT_GE(finished.err.size(), tail.size());
  EXPECT_EQ(finished.err.substr(finished.err.size() - tail.size()), tail) << finished.err;
}

TEST(ExitProcess, FlushesAndEndsWithTheCodeWithoutStaticDestructors) {
  const wintest::Finished finished = wintest::run_child("exit_with_code");
  EXPECT_EQ(finished.exit_code, 1234u);
  EXPECT_EQ(finished.out, "written before the exit");
  EXPECT_EQ(finished.err, "");
}

}  // namespace
