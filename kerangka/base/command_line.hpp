#pragma once
// Windows command lines as the Microsoft C runtime reads them into argv, and
// as a program writes them so that the C runtime gives its arguments back.
//
// The rules (the C runtime's, not CommandLineToArgvW's):
// - Arguments are separated by spaces and tabs; nothing else separates.
// - The first argument, the program name, ends at the first space or tab
//   outside double quotes; a double quote in it only starts or ends a quoted
//   part and is dropped, and a backslash is always literal.
// - In every later argument a double quote starts or ends a quoted part, in
//   which spaces and tabs are kept; inside a quoted part two double quotes in
//   a row give one literal double quote and the part goes on. A line that
//   ends inside a quoted part ends the argument there.
// - Backslashes are literal unless a double quote follows them: then each
//   pair gives one backslash, and an odd one left over makes the double
//   quote literal instead of starting or ending a quoted part.
#include <string>
#include <string_view>
#include <vector>

namespace kerangka::detail {

// The program name first, then the arguments; an empty line gives one empty
// program name.
std::vector<std::u16string> split_command_line(std::u16string_view line);

// The program name followed by each argument, one space before each. An
// argument that is empty or holds a space, a tab or a double quote is quoted
// so that split_command_line gives it back unchanged; any other argument
// stands as it is. A program name with a space or a tab is put in double
// quotes (a program name cannot hold a double quote).
std::u16string build_command_line(std::u16string_view program, const std::vector<std::u16string>& args);

}  // namespace kerangka::detail
