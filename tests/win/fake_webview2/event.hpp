#pragma once
// The handlers of one event of a runtime object, by registration token.
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace fake_webview2 {

// Tokens are unique across all events of the process.
std::int64_t next_token();

template <class Handler>
class Event {
 public:
  void add(std::int64_t token, Handler* handler) { entries_.emplace_back(token, handler); }
  bool remove(std::int64_t token) {
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == token; });
    if (found == entries_.end()) return false;
    entries_.erase(found);
    return true;
  }
  // The handlers in the order they were added; a snapshot, so that a handler
  // may add or remove handlers while the event is raised.
  std::vector<Microsoft::WRL::ComPtr<Handler>> handlers() const {
    std::vector<Microsoft::WRL::ComPtr<Handler>> out;
    for (const auto& entry : entries_) out.push_back(entry.second);
    return out;
  }
  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  std::vector<std::pair<std::int64_t, Microsoft::WRL::ComPtr<Handler>>> entries_;
};

}  // namespace fake_webview2
