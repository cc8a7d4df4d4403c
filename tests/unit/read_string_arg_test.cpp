// The argument errors of read_string_arg, worded exactly as pages see them.
#include <gtest/gtest.h>

#include "kerangka/command.hpp"

namespace {

using kerangka::CommandRequest;
using nlohmann::json;

// Every request uses the command name buka_tautan, which every expected error text repeats.
CommandRequest request(kerangka::CommandArguments arguments) {
  CommandRequest r;
  r.command = "buka_tautan";
  r.arguments = std::move(arguments);
  return r;
}

// Builds the fixed prefix that read_string_arg puts before each reason for key url.
std::string frame(const std::string& reason) {
  return "invalid args `url` for command `buka_tautan`: " + reason;
}

TEST(ReadStringArg, ReadsTheString) {
  auto r = kerangka::read_string_arg(request(json{{"url", "https://a.b/"}, {"lain", 1}}), "url");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "https://a.b/");
  // An empty string is still a string, so it is read as a value and not reported as missing.
  auto empty = kerangka::read_string_arg(request(json{{"url", ""}}), "url");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "");
}

TEST(ReadStringArg, ErrorTexts) {
  const std::string missing = frame("command buka_tautan missing required key url");
  // Any arguments value that is not an object (array, null, bare string, number) gives the same
  // "missing" text as an object without the key. The key lookup is case-sensitive, so "URL" does
  // not count. Floating point values print with a trailing ".0" when integral, as in 2.0 and 1e15
  // → 1000000000000000.0. From 1e16 upward, and for small values like 1e-7, they switch to
  // exponent form, while 0.0001 stays decimal.
  const std::pair<json, std::string> cases[] = {
      {json::object(), missing},
      {json{{"URL", "x"}}, missing},
      {json::array({1, 2}), missing},
      {json(nullptr), missing},
      {json("https://a.b/"), missing},
      {json(5), missing},
      {json{{"url", 5}}, frame("invalid type: integer `5`, expected a string")},
      {json{{"url", -7}}, frame("invalid type: integer `-7`, expected a string")},
      {json{{"url", 18446744073709551615ull}},
       frame("invalid type: integer `18446744073709551615`, expected a string")},
      {json{{"url", 1.5}}, frame("invalid type: floating point `1.5`, expected a string")},
      {json{{"url", 2.0}}, frame("invalid type: floating point `2.0`, expected a string")},
      {json{{"url", -0.25}}, frame("invalid type: floating point `-0.25`, expected a string")},
      {json{{"url", 0.0001}}, frame("invalid type: floating point `0.0001`, expected a string")},
      {json{{"url", 1e-7}}, frame("invalid type: floating point `1e-7`, expected a string")},
      {json{{"url", 1.5e-7}}, frame("invalid type: floating point `1.5e-7`, expected a string")},
      {json{{"url", 1e15}}, frame("invalid type: floating point `1000000000000000.0`, expected a string")},
      {json{{"url", 1e16}}, frame("invalid type: floating point `1e16`, expected a string")},
      {json{{"url", 1e17}}, frame("invalid type: floating point `1e17`, expected a string")},
      {json{{"url", 1.25e20}}, frame("invalid type: floating point `1.25e20`, expected a string")},
      {json{{"url", 123.456}}, frame("invalid type: floating point `123.456`, expected a string")},
      {json{{"url", true}}, frame("invalid type: boolean `true`, expected a string")},
      {json{{"url", false}}, frame("invalid type: boolean `false`, expected a string")},
      {json{{"url", nullptr}}, frame("invalid type: null, expected a string")},
      {json{{"url", json::array({"a"})}}, frame("invalid type: sequence, expected a string")},
      {json{{"url", json::object()}}, frame("invalid type: map, expected a string")},
  };
  for (const auto& [args, text] : cases) {
    auto r = kerangka::read_string_arg(request(args), "url");
    ASSERT_FALSE(r.ok()) << args.dump();
    EXPECT_EQ(r.error().message, text) << args.dump();
    // error_text must give back the message as it stands, adding nothing.
    EXPECT_EQ(kerangka::error_text(r.error()), text) << "passed on unchanged";
  }
}

TEST(ReadStringArg, BytesPayload) {
  // Raw bytes in place of JSON arguments give a reason of their own rather than "missing".
  auto r = kerangka::read_string_arg(request(std::vector<std::uint8_t>{1, 2, 3}), "url");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            frame("command buka_tautan expected a value for key url but the IPC call used a bytes payload"));
}

TEST(ReadStringArg, NamesTheCommandAndKeyAsGiven) {
  CommandRequest r;
  r.command = "lain";
  r.arguments = json::object();
  // Both names in the text come from the request and the key argument, not from fixed strings.
  auto result = kerangka::read_string_arg(r, "alamat");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "invalid args `alamat` for command `lain`: command lain missing required key alamat");
}

}  // namespace
