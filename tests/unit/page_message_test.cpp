// The page-message envelope and the gate's handling of whole messages: the
// key is checked before any argument is built, every keyed message gets
// exactly one answer, and wrong-key lines are bounded in rate.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "access_table.hpp"
#include "create_context.hpp"
#include "fake_window.hpp"
#include "kerangka/app.hpp"
#include "kerangka/builtin_modules.hpp"
#include "kerangka/gate.hpp"
#include "kerangka/page_message.hpp"

namespace {

using nlohmann::json;

// The key that keyed() puts in every accepted message. Its text is checked never to reach a log
// line.
constexpr std::string_view kKey = "Kx7#v]3Lq.9@aZ!mW2^r";

// ---- The head -------------------------------------------------------------------

struct HeadCase {
  std::string message;
  std::optional<std::string> key;
  std::optional<std::string> cmd;
  bool found;  // both, without a fault on the way
};

// The head reader stops as soon as both `cmd` and `key` are known, so faults after that point,
// such as a lone surrogate, an unclosed object or trailing text, are left for read_envelope. A
// fault met earlier leaves the unknown fields empty and sets `problem`. A non-string `cmd` stops
// reading before the key is reached.
TEST(EnvelopeHead, ReadsTheKeyAndTheCommandAndNothingMore) {
  const HeadCase cases[] = {
      {R"({"cmd":"a","key":"k","args":{"url":"x"}})", "k", "a", true},
      {R"({"key":"k","cmd":"a"})", "k", "a", true},
      {R"({"args":[1,[2,{"key":"inner"}]],"cmd":"a","key":"k","other":true})", "k", "a", true},
      // Reading stops once both are known: what follows is the second step's.
      {R"({"cmd":"a","key":"k","args":"\ud800"})", "k", "a", true},
      {R"({"cmd":"a","key":"k","args":{})", "k", "a", true},
      {R"({"cmd":"a","key":"k"} trailing)", "k", "a", true},
      // Faults before both are known.
      {R"({"cmd":"a","args":"\ud800","key":"k"})", std::nullopt, "a", false},
      {R"({"key":"k"})", "k", std::nullopt, false},
      {R"({"cmd":"a"})", std::nullopt, "a", false},
      {R"({"cmd":1,"key":"k"})", std::nullopt, std::nullopt, false},
      {R"({"cmd":"a","key":["k"]})", std::nullopt, "a", false},
      {R"({"cmd":"a","key":7})", std::nullopt, "a", false},
      {R"(["cmd","key"])", std::nullopt, std::nullopt, false},
      {R"("text")", std::nullopt, std::nullopt, false},
      {"", std::nullopt, std::nullopt, false},
      {"{", std::nullopt, std::nullopt, false},
  };
  for (const HeadCase& c : cases) {
    SCOPED_TRACE(c.message);
    const kerangka::EnvelopeHead head = kerangka::read_envelope_head(c.message);
    EXPECT_EQ(head.key, c.key);
    EXPECT_EQ(head.cmd, c.cmd);
    EXPECT_EQ(head.problem.empty(), c.found) << head.problem;
  }
}

TEST(EnvelopeHead, StopsAtAWrongKeyAndAtNestingBeforeIt) {
  // The predicate accepts only the key "right"; any other key sets `key_refused` while `cmd` is
  // still reported.
  const auto refuse = [](std::string_view key) { return key == "right"; };
  const auto wrong = kerangka::read_envelope_head(R"({"cmd":"a","key":"wrong","args":{"x":1}})", refuse);
  EXPECT_TRUE(wrong.key_refused);
  EXPECT_EQ(wrong.cmd, "a");
  const auto right = kerangka::read_envelope_head(R"({"cmd":"a","key":"right","args":{"x":1}})", refuse);
  EXPECT_FALSE(right.key_refused);
  EXPECT_TRUE(right.problem.empty()) << right.problem;
  // A megabyte of nesting ahead of the key is refused at the bound, not built.
  const std::string deep = R"({"args":)" + std::string(500'000, '[');
  EXPECT_FALSE(kerangka::read_envelope_head(deep, refuse).problem.empty());
}

// ---- The whole envelope ------------------------------------------------------------

TEST(Envelope, ReadsArgsBytesOrAnEmptyObject) {
  // `arguments` holds JSON from "args" or a byte vector from "bytes". A null "args" stays null, a
  // missing one becomes an empty object, and an empty "bytes" array is accepted.
  const auto args = kerangka::read_envelope(R"({"cmd":"a","key":"k","args":{"url":"x"}})");
  ASSERT_TRUE(args) << args.error().message;
  EXPECT_EQ(args->cmd, "a");
  EXPECT_EQ(args->key, "k");
  EXPECT_EQ(std::get<json>(args->arguments), json({{"url", "x"}}));
  EXPECT_EQ(std::get<json>(kerangka::read_envelope(R"({"cmd":"a","key":"k","args":null})")->arguments), json());
  EXPECT_EQ(std::get<json>(kerangka::read_envelope(R"({"cmd":"a","key":"k"})")->arguments), json::object());
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(
                kerangka::read_envelope(R"({"cmd":"a","key":"k","bytes":[0,9,255]})")->arguments),
            (std::vector<std::uint8_t>{0, 9, 255}));
  EXPECT_TRUE(kerangka::read_envelope(R"({"cmd":"a","key":"k","bytes":[]})"));
}

// Each shape is an InvalidArgs error: bytes outside 0 to 255 or not integers, both "args" and
// "bytes", any duplicated member, an unreadable tail or trailing text, a missing or non-string
// head field, or a non-object message.
TEST(Envelope, RefusesEveryOtherShape) {
  const std::string refused[] = {
      R"({"cmd":"a","key":"k","bytes":[256]})",
      R"({"cmd":"a","key":"k","bytes":[-1]})",
      R"({"cmd":"a","key":"k","bytes":[1.5]})",
      R"({"cmd":"a","key":"k","bytes":[[1]]})",
      R"({"cmd":"a","key":"k","bytes":"AQI="})",
      R"({"cmd":"a","key":"k","args":{},"bytes":[]})",
      R"({"cmd":"a","key":"k","args":"\ud800"})",
      R"({"cmd":"a","key":"k","args":{})",
      R"({"cmd":"a","key":"k"} trailing)",
      R"({"cmd":"a","key":"k","key":"k"})",
      R"({"cmd":"a","key":"k","cmd":"b"})",
      R"({"cmd":"a","key":"k","args":1,"args":2})",
      R"({"key":"k"})",
      R"({"cmd":"a"})",
      R"({"cmd":1,"key":"k"})",
      R"(["cmd","key"])",
      "",
  };
  for (const std::string& message : refused) {
    SCOPED_TRACE(message);
    const auto envelope = kerangka::read_envelope(message);
    ASSERT_FALSE(envelope);
    EXPECT_EQ(envelope.error().kind, kerangka::ErrorKind::InvalidArgs);
  }
}

TEST(Envelope, NestingIsBounded) {
  const auto nested = [](std::size_t depth) {
    // Builds `depth` nested arrays inside the message object. With depth kMaxMessageDepth - 1 the
    // total depth equals kMaxMessageDepth and is accepted, while one more array is refused.
    return R"({"cmd":"a","key":"k","args":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  // The message's own object counts as one level.
  EXPECT_TRUE(kerangka::read_envelope(nested(kerangka::kMaxMessageDepth - 1)));
  EXPECT_FALSE(kerangka::read_envelope(nested(kerangka::kMaxMessageDepth)));
  EXPECT_FALSE(kerangka::read_envelope(nested(500'000)));
}

TEST(EnvelopeReply, IsAlwaysValidJson) {
  EXPECT_EQ(kerangka::write_envelope_reply(true, nullptr), R"({"ok":true,"value":null})");
  EXPECT_EQ(kerangka::write_envelope_reply(false, "Tautan tidak didukung"),
            R"({"ok":false,"value":"Tautan tidak didukung"})");
  // Invalid UTF-8 in a reply value is replaced with U+FFFD so the reply always parses.
  const std::string text = kerangka::write_envelope_reply(false, std::string("a\xFF" "b"));
  EXPECT_EQ(json::parse(text)["value"], "a\xEF\xBF\xBD" "b");
}

// ---- Whole messages through the gate ----------------------------------------------

struct Delivery {
  // `calls` counts invocations of the answer callback; a call with `text` left empty means the
  // message was dropped unanswered.
  int calls = 0;
  std::optional<std::string> text;

  // Requires `text` to be set; a dropped message would make this dereference invalid.
  json reply() const { return json::parse(*text); }
};

class Messages : public ::testing::Test {
 protected:
  // Uses a headless app with an empty asset table and one fake window, "utama". The handler
  // records every command it is given. "diam" is accepted and never answered, commands other than
  // "buka_tautan" are declined with false, and "buka_tautan" resolves with its "url" argument or
  // rejects with the read error's text.
  Messages() : app_(kerangka::App::headless(veltaro::create_context(kerangka::AssetTable{}))) {
    app_.adopt_window(std::make_shared<testing_support::FakeWindow>("utama"));
    gate_ = std::make_unique<kerangka::Gate>(
        std::string(kKey), veltaro::build_access_table(),
        [this](kerangka::CommandRequest request) {
          handled_.push_back(request.command);
          if (request.command == "diam") return true;  // takes the request and never answers
          if (request.command != "buka_tautan") return false;
          auto link = kerangka::read_string_arg(request, "url");
          if (link) {
            request.reply.resolve(*link);
          } else {
            request.reply.reject(kerangka::error_text(link.error()));
          }
          return true;
        },
        "kerangka://localhost");
    for (auto& module : kerangka::builtin_modules()) gate_->add_module(std::move(module));
    // Log lines are captured so tests can count them and check that none holds the key.
    gate_->set_log_sink([this](const std::string& line) { log_.push_back(line); });
  }

  Delivery send(std::string body, bool truncated = false, std::string window = "utama",
                std::string origin = "https://online.veltaro.id") {
    // The delivery is shared with the callback, but a copy is returned as soon as `receive`
    // returns, so only answers given before then are seen.
    auto delivery = std::make_shared<Delivery>();
    kerangka::backend::PageMessage message;
    message.origin = std::move(origin);
    message.window_label = window;
    message.webview_label = window;
    message.body = std::move(body);
    message.truncated = truncated;
    gate_->receive(app_, std::move(message), [delivery](std::optional<std::string> text) {
      ++delivery->calls;
      delivery->text = std::move(text);
    });
    return *delivery;
  }

  // Opens an object with the right key as its first member; `rest` must supply the remaining
  // members and the closing brace.
  static std::string keyed(std::string rest) { return R"({"key":")" + std::string(kKey) + R"(",)" + rest; }

  kerangka::App app_;
  std::unique_ptr<kerangka::Gate> gate_;
  std::vector<std::string> handled_;
  std::vector<std::string> log_;
};

TEST_F(Messages, AKeyedMessageIsAnswered) {
  const Delivery d = send(keyed(R"("cmd":"buka_tautan","args":{"url":"https://x.test/"}})"));
  ASSERT_EQ(d.calls, 1);
  EXPECT_EQ(d.reply(), json({{"ok", true}, {"value", "https://x.test/"}}));
}

TEST_F(Messages, WithoutTheRightKeyNothingRunsAndNothingIsAnswered) {
  // The cases cover a wrong key, a missing key, the key missing its last character, non-JSON text,
  // and a fault that comes before the key. Each is answered once with nothing, the handler never
  // runs, and something is logged.
  const std::string bodies[] = {
      R"({"cmd":"buka_tautan","key":"00000000000000000000","args":{"url":"https://x.test/"}})",
      R"({"cmd":"buka_tautan","args":{"url":"https://x.test/"}})",
      R"({"cmd":"buka_tautan","key":")" + std::string(kKey.substr(0, 19)) + R"("})",
      "not json at all",
      R"({"cmd":"buka_tautan","args":"\ud800","key":")" + std::string(kKey) + R"("})",  // fault before the key
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    const Delivery d = send(body);
    EXPECT_EQ(d.calls, 1);
    EXPECT_FALSE(d.text) << "dropped without an answer";
  }
  EXPECT_TRUE(handled_.empty());
  ASSERT_FALSE(log_.empty());
  for (const std::string& line : log_) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
}

TEST_F(Messages, EveryFaultyKeyedMessageGetsOneClearRefusal) {
  struct Case {
    std::string body;
    bool truncated;
    std::string starts_with;
  };
  // With the right key, every fault gets exactly one refusal starting "invalid page request: ". A
  // truncated body is refused by size even though its text is well formed.
  const Case cases[] = {
      // A lone surrogate: the arguments cannot be read as text.
      {keyed(R"("cmd":"buka_tautan","args":{"url":"https://x.test/\ud800"}})"), false, "invalid page request: "},
      {keyed(R"("cmd":"buka_tautan","args":{"url":)"), false, "invalid page request: "},
      {keyed(R"("args":{}})"), false, "invalid page request: the message names no command"},
      {keyed(R"("cmd":"x","bytes":[300]})"), false, "invalid page request: "},
      {keyed(R"("cmd":"buka_tautan","args":)") + std::string(1000, '['), false, "invalid page request: "},
      {keyed(R"("cmd":"buka_tautan","args":{"url":"https://x.test/"}})"), true,
       "invalid page request: larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 80));
    const Delivery d = send(c.body, c.truncated);
    ASSERT_EQ(d.calls, 1);
    ASSERT_TRUE(d.text);
    const json reply = d.reply();
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["value"].get<std::string>().rfind(c.starts_with, 0), 0u) << reply.dump();
  }
  EXPECT_TRUE(handled_.empty());
}

// A window label the app never adopted is refused before any handler runs.
TEST_F(Messages, AMessageForAWindowTheShellDoesNotKnowIsRefused) {
  const Delivery d = send(keyed(R"("cmd":"buka_tautan","args":{"url":"https://x.test/"}})"), false, "lain");
  ASSERT_TRUE(d.text);
  EXPECT_EQ(d.reply()["value"], "runtime error: the window `lain` is not available");
}

TEST_F(Messages, ARequestLeftWithoutAnAnswerIsStillAnsweredOnce) {
  // The handler takes "diam" and never answers, so the gate itself answers once with a runtime
  // error.
  const Delivery d = send(keyed(R"("cmd":"diam"})"));
  ASSERT_EQ(d.calls, 1);
  EXPECT_EQ(d.reply(), json({{"ok", false}, {"value", "runtime error: the command ended without an answer"}}));
}

TEST_F(Messages, RefusalsOfTheGateTravelAsReplies) {
  // An origin outside the access table is refused by ACL, and command lookup is case-sensitive.
  const Delivery foreign = send(keyed(R"("cmd":"buka_tautan","args":{"url":"https://x.test/"}})"), false, "utama",
                                "https://lain.example.test");
  EXPECT_EQ(foreign.reply()["value"], "Command buka_tautan not allowed by ACL");
  const Delivery unknown = send(keyed(R"("cmd":"Buka_tautan"})"));
  EXPECT_EQ(unknown.reply()["value"], "Command Buka_tautan not found");
}

// ---- The wrong-key line ---------------------------------------------------------------

TEST(WrongKeyLog, BurstThenOneLineASecondThatCountsTheRest) {
  using Clock = kerangka::WrongKeyLog::Clock;
  std::vector<std::string> lines;
  kerangka::WrongKeyLog log([&](const std::string& line) { lines.push_back(line); });
  const Clock::time_point start{};
  // A thousand wrong-key records within one millisecond give only the first five lines.
  for (int i = 0; i < 1000; ++i) log.record("tutup_aplikasi", "https://x.test", start + std::chrono::microseconds(i));
  EXPECT_EQ(lines.size(), 5u) << "a burst of five, then silence";
  for (const std::string& line : lines) {
    EXPECT_NE(line.find("wrong invoke key (command `tutup_aplikasi`"), std::string::npos) << line;
  }
  // At 1.5 s two lines appear: a summary counting the 995 suppressed records, then the line for
  // this record.
  log.record("tutup_aplikasi", "https://x.test", start + std::chrono::milliseconds(1500));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_NE(lines[5].find("995 more page requests"), std::string::npos) << lines[5];
  EXPECT_NE(lines[6].find("tutup_aplikasi"), std::string::npos);
  // A quiet spell refills the burst.
  for (int i = 0; i < 5; ++i) log.record("x", "y", start + std::chrono::seconds(60) + std::chrono::microseconds(i));
  EXPECT_EQ(lines.size(), 12u);
}

}  // namespace
