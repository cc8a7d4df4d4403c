/*
 * Splits a Windows command line into the program name and its arguments by the C runtime's rules,
 * and builds one back from a program name and arguments. The splitter reads the program name with
 * a simpler loop of its own, then reads each later argument with backslash and quote handling. The
 * builder quotes only the arguments that need it, through append_quoted, which escapes them so
 * that the splitter gives each one back unchanged.
 */
#include "command_line.hpp"

namespace kerangka::detail {

namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

void append_quoted(std::u16string& out, std::u16string_view arg) {
  out.push_back(u'"');
  std::size_t backslashes = 0;
  for (const char16_t c : arg) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      // Backslashes before a literal quote are doubled, and one more escapes it.
      out.append(2 * backslashes + 1, u'\\');
    } else {
      out.append(backslashes, u'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Backslashes before the closing quote are doubled so that it still closes.
  out.append(2 * backslashes, u'\\');
  out.push_back(u'"');
}

}  // namespace

std::vector<std::u16string> split_command_line(std::u16string_view line) {
  std::vector<std::u16string> args;
  std::size_t pos = 0;
  const std::size_t end = line.size();

  // In the program name every backslash is literal and every quote is dropped; a blank outside
  // quotes ends it and leaves pos on that blank.
  std::u16string program;
  bool quoted = false;
  for (; pos < end; ++pos) {
    const char16_t c = line[pos];
    if (c == u'"') {
      quoted = !quoted;
    } else if (!quoted && is_blank(c)) {
      break;
    } else {
      program.push_back(c);
    }
  }
  args.push_back(std::move(program));

  for (;;) {
    while (pos < end && is_blank(line[pos])) ++pos;
    if (pos == end) break;
    std::u16string arg;
    quoted = false;
    while (pos < end) {
      const char16_t c = line[pos];
      if (c == u'\\') {
        std::size_t backslashes = 0;
        while (pos < end && line[pos] == u'\\') ++backslashes, ++pos;
        // Example: three backslashes then a quote give one backslash and a literal quote; two
        // backslashes then a quote give one backslash, and the quote is left unread.
        if (pos < end && line[pos] == u'"') {
          arg.append(backslashes / 2, u'\\');
          if (backslashes % 2 == 1) {
            arg.push_back(u'"');
            ++pos;
          }
          // An even count leaves the quote to the next round, where it
          // starts or ends a quoted part.
        } else {
          arg.append(backslashes, u'\\');
        }
        continue;
      }
      if (c == u'"') {
        // Inside a quoted part, two quotes in a row give one literal quote and the part stays
        // open.
        if (quoted && pos + 1 < end && line[pos + 1] == u'"') {
          arg.push_back(u'"');
          pos += 2;
        } else {
          quoted = !quoted;
          ++pos;
        }
        continue;
      }
      if (!quoted && is_blank(c)) break;
      arg.push_back(c);
      ++pos;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::u16string build_command_line(std::u16string_view program, const std::vector<std::u16string>& args) {
  std::u16string line;
  // The name is wrapped in quotes without escaping, since the splitter drops any quote in the
  // program name anyway.
  if (program.find_first_of(u" \t") != std::u16string_view::npos) {
    line.push_back(u'"');
    line.append(program);
    line.push_back(u'"');
  } else {
    line.append(program);
  }
  for (const std::u16string& arg : args) {
    line.push_back(u' ');
    if (arg.empty() || arg.find_first_of(u" \t\"") != std::u16string::npos) {
      append_quoted(line, arg);
    } else {
      line.append(arg);
    }
  }
  return line;
}

}  // namespace kerangka::detail
