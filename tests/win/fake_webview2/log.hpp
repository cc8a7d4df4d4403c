#pragma once
// The record of every call a host makes, in order: kept in memory for tests
// in the same process, and appended to the file named by FAKE_WEBVIEW2_LOG
// (if set) for tests in another, one write per line so that a reader sees
// each line as soon as it is recorded.
//
// A line is "<object>.<method>" followed by its arguments as fields (see
// protocol.hpp); an argument that was a null pointer is its bare name.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fake_webview2 {

using Fields = std::vector<std::pair<std::string, std::optional<std::string>>>;

void record(std::string_view what, const Fields& fields = {});
// A line as it is, already formed.
void record_line(std::string line);

// While one lives, the calling thread records nothing: the fake reading an
// answer back through the interfaces is no call of the host's.
class Quiet {
 public:
  Quiet();
  ~Quiet();
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;
};

std::vector<std::string> log_lines();
void clear_log();

}  // namespace fake_webview2
