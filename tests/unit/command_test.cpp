// CommandReply answers its promise exactly once, whichever copy or thread
// answers first.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kerangka/command.hpp"

namespace {

using kerangka::CommandReply;
using nlohmann::json;

// Holds what the sink received. The count is atomic because the racing test can reach the sink
// from any of eight threads; resolved and value are read only after every thread has joined.
struct Delivered {
  std::atomic<int> count{0};
  bool resolved = false;
  json value;
};

CommandReply reply_into(Delivered& d) {
  // The sink captures d by reference, so the Delivered must outlive the reply and every copy of
  // it.
  return CommandReply([&d](bool resolved, const json& value) {
    d.resolved = resolved;
    d.value = value;
    ++d.count;
  });
}

TEST(CommandReply, FirstAnswerWins) {
  Delivered d;
  CommandReply reply = reply_into(d);
  EXPECT_FALSE(reply.answered());
  EXPECT_TRUE(reply.resolve(true));
  EXPECT_TRUE(reply.answered());
  // Once answered, both reject and resolve return false and the sink is not called again, so the
  // count stays at 1 and the first value is kept.
  EXPECT_FALSE(reply.reject("later"));
  EXPECT_FALSE(reply.resolve(false));
  EXPECT_EQ(d.count, 1);
  EXPECT_TRUE(d.resolved);
  EXPECT_EQ(d.value, json(true));
}

TEST(CommandReply, CopiesShareThePromise) {
  Delivered d;
  CommandReply reply = reply_into(d);
  // The copy shares one answered state with the original: the copy's reject makes reply.answered()
  // true and turns the original's later resolve into a no-op.
  CommandReply copy = reply;
  EXPECT_TRUE(copy.reject("Command x not found"));
  EXPECT_TRUE(reply.answered());
  EXPECT_FALSE(reply.resolve(nullptr));
  EXPECT_EQ(d.count, 1);
  EXPECT_FALSE(d.resolved);
  EXPECT_EQ(d.value, json("Command x not found"));
}

TEST(CommandReply, AnEmptyReplyAnswersNothing) {
  // A default-constructed reply has no sink, so resolve returns false and the reply still counts
  // as unanswered.
  CommandReply reply;
  EXPECT_FALSE(reply.resolve(1));
  EXPECT_FALSE(reply.answered());
}

TEST(CommandReply, RacingThreadsDeliverOnce) {
  // Two hundred rounds give eight threads many chances to deliver twice. Odd-numbered threads
  // resolve and even ones reject, each through its own copy captured by value.
  for (int round = 0; round < 200; ++round) {
    Delivered d;
    CommandReply reply = reply_into(d);
    std::atomic<int> won{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([reply, t, &won] {
        const bool ok = (t % 2) ? reply.resolve(t) : reply.reject(t);
        if (ok) ++won;
      });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(won, 1);
    ASSERT_EQ(d.count, 1);
  }
}

TEST(CommandReply, TheSinkIsReleasedAfterTheAnswer) {
  auto token = std::make_shared<int>(7);
  std::weak_ptr<int> watch = token;
  // After token.reset() the lambda holds the only owner of the int, so watch expiring after
  // resolve shows that the reply drops its sink once it is answered.
  CommandReply reply([token](bool, const json&) {});
  token.reset();
  EXPECT_FALSE(watch.expired());
  reply.resolve(nullptr);
  EXPECT_TRUE(watch.expired()) << "a request handle held by the sink must be let go once answered";
}

TEST(ErrorText, RuntimeErrorsCarryTheirPrefix) {
  // Runtime errors gain the "runtime error: " prefix in their text, while an Io error's text is
  // its message unchanged.
  EXPECT_EQ(kerangka::error_text(kerangka::make_error(kerangka::ErrorKind::Runtime, "failed to receive message from webview")),
            "runtime error: failed to receive message from webview");
  EXPECT_EQ(kerangka::error_text(kerangka::make_error(kerangka::ErrorKind::Io, "program not found")), "program not found");
}

}  // namespace
