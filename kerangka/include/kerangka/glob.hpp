#pragma once
// Glob patterns for window and web-view labels.
//
// Syntax: "?" one character, "*" any run of characters, "**" (only as a whole
// component between separators) any run of whole components, "[set]" one
// character of the set, "[!set]" one character outside it; a set lists single
// characters and ranges such as "a-z" ("]" first in the set and "-" first or
// last are literal). Every other character is literal. "/" and "\" both
// separate components and count as the same character. A pattern matches the
// whole label, case-sensitively. Characters are Unicode scalar values read
// from UTF-8; an invalid byte stands for itself.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kerangka/result.hpp"

namespace kerangka {

struct GlobToken {
  enum class Kind {
    Literal,       // `ch`
    AnyChar,       // "?"
    AnyRun,        // "*", or a pattern that is "**" alone
    AnyPath,       // "**" as a component; `path` tells where it stands
    Class,         // "[...]": `ranges`
    NegatedClass,  // "[!...]": `ranges`
  };
  // Where a "**" component stands; each form owns the separators around it.
  enum class PathForm {
    Leading,   // "**/" at the start: zero or more components, each with its separator
    Inner,     // "/**/" inside: a separator, or a separator, any run and a separator
    Trailing,  // "/**" at the end: a separator and anything after it
  };

  Kind kind = Kind::Literal;
  char32_t ch = 0;
  PathForm path = PathForm::Leading;
  std::vector<std::pair<char32_t, char32_t>> ranges;  // inclusive, as written

  bool operator==(const GlobToken&) const = default;
};

class LabelPattern {
 public:
  // A malformed pattern (an unclosed "[", an empty set, a reversed range,
  // "**" that is not a whole component) is an error, never a literal.
  static Result<LabelPattern> compile(std::string_view source);

  bool matches(std::string_view label) const;

  const std::string& source() const { return source_; }
  const std::vector<GlobToken>& tokens() const { return tokens_; }

 private:
  LabelPattern() = default;
  std::string source_;
  std::vector<GlobToken> tokens_;
  bool literal_only_ = true;  // lets the common case compare without work space
  bool plain_ = false;        // literal ASCII without separators: compare the bytes
  bool has_path_ = false;     // "**" components need the general matcher
};

}  // namespace kerangka
