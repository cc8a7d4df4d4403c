#include <mutex>
#include <utility>

#include "kerangka/command.hpp"

namespace kerangka {

// The sink is taken out under the lock, so exactly one caller delivers an
// answer even when several threads race; it is called outside the lock so a
// sink that re-enters the reply cannot deadlock.
struct CommandReply::State {
  std::mutex mutex;
  bool answered = false;
  Sink sink;
};

CommandReply::CommandReply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

bool CommandReply::answer(bool resolved, const nlohmann::json& value) const {
  if (!state_) return false;
  Sink sink;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->answered) return false;
    state_->answered = true;
    sink = std::move(state_->sink);
  }
  if (sink) sink(resolved, value);
  return true;
}

bool CommandReply::resolve(const nlohmann::json& value) const { return answer(true, value); }

bool CommandReply::reject(const nlohmann::json& value) const { return answer(false, value); }

bool CommandReply::answered() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->answered;
}

}  // namespace kerangka
