// The thread with a stack of its own size: named, joined, and able to use
// nearly all of an 8 MiB reservation.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "kerangka/backend.hpp"
#include "system_calls.hpp"

namespace {

namespace platform = kerangka::platform;

constexpr std::size_t kStack = 8 * 1024 * 1024;

// The size of the stack region that holds `address`: all regions from its
// allocation base that share that base.
std::size_t stack_reservation(const void* address) {
  MEMORY_BASIC_INFORMATION region{};
  ::VirtualQuery(address, &region, sizeof region);
  const auto* base = static_cast<const char*>(region.AllocationBase);
  std::size_t size = 0;
  while (::VirtualQuery(base + size, &region, sizeof region) == sizeof region &&
         region.AllocationBase == static_cast<const void*>(base)) {
    size += region.RegionSize;
  }
  return size;
}

// Uses 7.5 MiB of stack in one frame, touching every page from the top down
// (the compiler's stack probe does the same on entry).
[[gnu::noinline]] unsigned deep_frame() {
  volatile unsigned char block[7 * 1024 * 1024 + 512 * 1024];
  for (std::size_t i = sizeof block; i >= 4096; i -= 4096) block[i - 1] = static_cast<unsigned char>(i >> 12);
  block[0] = 1;
  unsigned sum = 0;
  for (std::size_t i = 0; i < sizeof block; i += 4096) sum += block[i];
  return sum;
}

std::wstring thread_description() {
  using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const auto get = reinterpret_cast<GetThreadDescriptionFunction>(
      reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (get == nullptr) return L"<no GetThreadDescription>";
  wchar_t* description = nullptr;
  if (FAILED(get(::GetCurrentThread(), &description))) return L"<failed>";
  std::wstring text = description != nullptr ? description : L"";
  ::LocalFree(description);
  return text;
}

TEST(RunOnThread, RunsTheBodyOnANamedThreadWithTheReservationAndJoinsIt) {
  const DWORD caller = ::GetCurrentThreadId();
  DWORD thread = caller;
  std::wstring name;
  std::size_t reservation = 0;
  unsigned used = 0;
  const auto made = platform::run_on_thread("context-gen", kStack, [&] {
    int local = 0;
    thread = ::GetCurrentThreadId();
    name = thread_description();
    reservation = stack_reservation(&local);
    used = deep_frame();
  });
  ASSERT_TRUE(made.ok()) << made.error().message;
  // Everything the body did is done when run_on_thread returns.
  EXPECT_NE(thread, caller);
  EXPECT_EQ(name, L"context-gen");
  EXPECT_EQ(reservation, kStack);
  EXPECT_NE(used, 0u);
}

struct ThreadCall {
  bool attributes;
  SIZE_T stack;
  DWORD flags;
};
std::vector<ThreadCall> thread_calls;

HANDLE WINAPI recording_create_thread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                      LPVOID parameter, DWORD flags, LPDWORD id) {
  thread_calls.push_back({attributes != nullptr, stack, flags});
  return ::CreateThread(attributes, stack, start, parameter, flags, id);
}

// Wine commits a thread's whole stack either way, so only the call itself
// shows that the size is a reservation and not an amount to commit at once.
TEST(RunOnThread, AsksForAReservationOfTheGivenSize) {
  thread_calls.clear();
  platform::windows::create_thread = &recording_create_thread;
  const auto made = platform::run_on_thread("context-gen", kStack, [] {});
  platform::windows::create_thread = &::CreateThread;
  ASSERT_TRUE(made.ok());
  ASSERT_EQ(thread_calls.size(), 1u);
  EXPECT_FALSE(thread_calls[0].attributes);
  EXPECT_EQ(thread_calls[0].stack, kStack);
  EXPECT_EQ(thread_calls[0].flags, static_cast<DWORD>(STACK_SIZE_PARAM_IS_A_RESERVATION));
}

TEST(RunOnThread, GivesTheSystemErrorWhenTheThreadCannotBeMade) {
  std::atomic<bool> ran = false;
  // More address space than a process has.
  const auto made = platform::run_on_thread("too-big", std::size_t{1} << 46, [&] { ran = true; });
  ASSERT_FALSE(made.ok());
  EXPECT_FALSE(ran);
  EXPECT_EQ(made.error().kind, kerangka::ErrorKind::Os);
  const std::string suffix = " (os error 8)";  // ERROR_NOT_ENOUGH_MEMORY
  const std::string& message = made.error().message;
  ASSERT_GT(message.size(), suffix.size()) << message;
  EXPECT_EQ(message.substr(message.size() - suffix.size()), suffix) << message;
}

}  // namespace
