// The argument errors pages see, worded as the JSON reader of the command
// arguments words them.
#include <charconv>
#include <cstdlib>
#include <string>

#include "kerangka/command.hpp"

namespace kerangka {

namespace {

// The shortest text that reads back as `value`, laid out with a decimal
// point ("2.0", "0.001") unless the exponent is far out ("1e20", "1.5e-7").
std::string float_text(double value) {
  // Scientific to_chars with no precision gives the shortest text that reads back as the same
  // value; its digits and exponent are then laid out again below.
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "0.0";
  std::string sci(buffer, end);  // "-1.5e+20"
  std::string sign;
  if (!sci.empty() && sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  const auto e = sci.find('e');
  std::string digits = sci.substr(0, e);
  // atoi reads the exponent after 'e', together with its sign.
  const int exponent = std::atoi(sci.c_str() + e + 1);
  if (const auto dot = digits.find('.'); dot != std::string::npos) digits.erase(dot, 1);
  const int length = static_cast<int>(digits.size());
  // For 1.5e+20, digits is "15", exponent is 20 and length is 2, so k is 19 and kk is 21. That is
  // above 16, so the last branch gives "1.5e20".
  const int k = exponent - (length - 1);  // value = digits * 10^k
  const int kk = length + k;              // position of the decimal point
  std::string out;
  // Whole numbers up to 16 digits are padded with zeros and get ".0": for 2.0, digits is "2", k is
  // 0 and kk is 1, giving "2.0".
  if (0 <= k && kk <= 16) {
    out = digits + std::string(static_cast<std::size_t>(k), '0') + ".0";
  } else if (0 < kk && kk <= 16) {
    out = digits.substr(0, static_cast<std::size_t>(kk)) + "." + digits.substr(static_cast<std::size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
  } else if (length == 1) {
    out = digits + "e" + std::to_string(kk - 1);
  } else {
    out = digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
  }
  return sign + out;
}

// Describes a value in the wording of the error text: integer 5 gives "integer `5`", and a string
// gives its quoted JSON form.
std::string unexpected(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: return "null";
    case Type::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Type::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Type::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case Type::string: return "string " + value.dump();
    case Type::array: return "sequence";
    case Type::object: return "map";
    case Type::binary: return "byte array";
    case Type::discarded: break;
  }
  return "null";
}

// Command "open" with key "path" gives "invalid args `path` for command `open`: " followed by the
// reason.
Error invalid_args(std::string_view command, std::string_view key, const std::string& reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return make_error(ErrorKind::InvalidArgs, std::move(text));
}

}  // namespace

Result<std::string> read_string_arg(const CommandRequest& request, std::string_view key) {
  const std::string& command = request.command;
  // A bytes payload has no keys, so any key lookup fails with a reason of its own.
  if (std::holds_alternative<std::vector<std::uint8_t>>(request.arguments)) {
    return invalid_args(command, key,
                        "command " + command + " expected a value for key " + std::string(key) +
                            " but the IPC call used a bytes payload");
  }
  const auto& args = std::get<nlohmann::json>(request.arguments);
  const auto missing = [&] {
    return invalid_args(command, key, "command " + command + " missing required key " + std::string(key));
  };
  // An argument value that is not an object is reported the same way as a missing key.
  if (!args.is_object()) return missing();
  const auto it = args.find(key);
  if (it == args.end()) return missing();
  if (!it->is_string()) return invalid_args(command, key, "invalid type: " + unexpected(*it) + ", expected a string");
  return it->get<std::string>();
}

}  // namespace kerangka
