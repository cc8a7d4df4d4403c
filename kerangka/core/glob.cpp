/*
 * Matches window and web view labels against glob patterns. compile decodes the pattern into code
 * points and turns it into tokens: literals, "?", character classes, "*", and three placements of
 * "**". It also sets flags that matches uses to pick the cheapest method: plain byte equality, a
 * walk of one token per character, a single-backtrack walk when "*" is the only wildcard, or the
 * reach table of match_general once a "**" component is present. Everywhere, "/" and "\" count as
 * the same separator. "*" crosses separators, so the only difference of "**" is where it may
 * stand.
 */
#include "kerangka/glob.hpp"

#include <algorithm>

#include "kerangka/utf8.hpp"

namespace kerangka {

namespace {

using Kind = GlobToken::Kind;
using PathForm = GlobToken::PathForm;

bool is_sep(char32_t c) { return c == U'/' || c == U'\\'; }

// The other spelling of a separator; any other character is its own twin.
char32_t twin(char32_t c) {
  if (c == U'/') return U'\\';
  if (c == U'\\') return U'/';
  return c;
}

bool in_ranges(const GlobToken& t, char32_t c) {
  return std::any_of(t.ranges.begin(), t.ranges.end(),
                     [c](const auto& r) { return r.first <= c && c <= r.second; });
}

// Whether a token that takes exactly one character accepts `c`.
bool one_matches(const GlobToken& t, char32_t c) {
  switch (t.kind) {
    case Kind::Literal:
      // A separator in the pattern accepts either spelling, so "a/b" matches the label "a\b".
      return is_sep(t.ch) ? is_sep(c) : t.ch == c;
    case Kind::AnyChar:
      return true;
    case Kind::Class:
      // The twin is tried as well, so a class that holds "/" also accepts "\", and the reverse.
      return in_ranges(t, c) || in_ranges(t, twin(c));
    case Kind::NegatedClass:
      return !in_ranges(t, c) && !in_ranges(t, twin(c));
    // These take a variable number of characters and are handled by the callers; they never match
    // here.
    case Kind::AnyRun:
    case Kind::AnyPath:
      break;
  }
  return false;
}

std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> out;
  // Each scalar takes at least one byte, so the byte count is an upper bound on the decoded
  // length.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) out.push_back(utf8::next_scalar(text, pos));
  return out;
}

Error syntax_error(std::string_view source, std::string_view why) {
  return make_error(ErrorKind::Glob, "invalid glob pattern `" + std::string(source) + "`: " + std::string(why));
}

// Matching with "**" components: reach[j] tells whether the tokens so far can
// consume exactly the first j characters. Every token is one linear pass, so
// the whole match is O(tokens * label length) whatever the pattern.
bool match_general(const std::vector<GlobToken>& tokens, const std::vector<char32_t>& label) {
  const std::size_t n = label.size();
  // Both tables have n + 1 slots, one for each position between characters. reach[0] starts set
  // because no token has consumed anything yet.
  std::vector<char> reach(n + 1, 0), next(n + 1, 0);
  reach[0] = 1;
  for (const GlobToken& t : tokens) {
    // Cleared for every token because single-character tokens only ever set entries.
    std::fill(next.begin(), next.end(), 0);
    bool any_before = false;      // reach[i] for some i < j
    bool sep_start_before = false;  // reach[i] && label[i] is a separator, i < j
    for (std::size_t j = 0; j <= n; ++j) {
      const bool ends_in_sep = j > 0 && is_sep(label[j - 1]);
      switch (t.kind) {
        case Kind::AnyRun:
          // "*" ends at j if any position up to j was reachable, so it takes zero or more
          // characters of any kind.
          next[j] = any_before || reach[j];
          break;
        case Kind::AnyPath:
          switch (t.path) {
            case PathForm::Leading:
              next[j] = reach[j] || (ends_in_sep && any_before);
              break;
            case PathForm::Inner:
              next[j] = ends_in_sep && sep_start_before;
              break;
            case PathForm::Trailing:
              next[j] = sep_start_before;
              break;
          }
          break;
        default:
          if (j < n && reach[j] && one_matches(t, label[j])) next[j + 1] = 1;
          break;
      }
      // Both flags are updated only after position j is used, so at j they cover only positions
      // before it.
      any_before = any_before || reach[j];
      sep_start_before = sep_start_before || (reach[j] && j < n && is_sep(label[j]));
    }
    reach.swap(next);
  }
  return reach[n] != 0;
}

}  // namespace

Result<LabelPattern> LabelPattern::compile(std::string_view source) {
  LabelPattern out;
  out.source_ = std::string(source);
  // The pattern is decoded so that classes, ranges and literals compare whole code points, not
  // bytes.
  const std::vector<char32_t> p = decode(source);
  const std::size_t m = p.size();
  std::vector<GlobToken>& tokens = out.tokens_;

  auto push = [&](Kind kind, char32_t ch = 0) {
    GlobToken t;
    t.kind = kind;
    t.ch = ch;
    tokens.push_back(std::move(t));
  };
  auto push_path = [&](PathForm form) {
    GlobToken t;
    t.kind = Kind::AnyPath;
    t.path = form;
    tokens.push_back(std::move(t));
  };

  std::size_t i = 0;
  while (i < m) {
    const char32_t c = p[i];
    if (c == U'*') {
      // Counts the run of stars; runs longer than two are rejected below.
      std::size_t run = 1;
      while (i + run < m && p[i + run] == U'*') ++run;
      if (run == 1) {
        push(Kind::AnyRun);
        ++i;
        continue;
      }
      const bool at_start = i == 0;
      const bool at_end = i + run == m;
      // "**" must be a whole component: exactly two stars, with the start or a separator before
      // and the end or a separator after. "a**" and "***" are refused. p[i + 2] is read only when
      // the run is not at the end.
      if (run > 2 || !(at_start || is_sep(p[i - 1])) || !(at_end || is_sep(p[i + 2]))) {
        return syntax_error(source, "`**` must stand alone as a whole component");
      }
      // A pattern that is just "**" becomes a plain "*", which matches every label.
      if (at_start && at_end) {
        push(Kind::AnyRun);
        i += 2;
      } else if (at_start) {
        push_path(PathForm::Leading);
        i += 3;  // the separator after "**" belongs to the token
      } else if (!tokens.empty() && tokens.back().kind == Kind::Literal && is_sep(tokens.back().ch)) {
        tokens.pop_back();  // so does the separator before it
        push_path(at_end ? PathForm::Trailing : PathForm::Inner);
        i += at_end ? 2 : 3;
      } else {
        // The separator before was already taken by a "**" component.
        if (at_end) {
          push(Kind::AnyRun);
          i += 2;
        } else {
          push_path(PathForm::Leading);
          i += 3;
        }
      }
      continue;
    }
    if (c == U'?') {
      push(Kind::AnyChar);
      ++i;
      continue;
    }
    if (c == U'[') {
      GlobToken t;
      std::size_t j = i + 1;
      t.kind = Kind::Class;
      // A "!" right after "[" negates the class.
      if (j < m && p[j] == U'!') {
        t.kind = Kind::NegatedClass;
        ++j;
      }
      const std::size_t first = j;
      bool closed = false;
      while (j < m) {
        // A "]" in the first member position is a member, not the closer, so "[]a]" holds "]" and
        // "a".
        if (p[j] == U']' && j > first) {
          closed = true;
          break;
        }
        const char32_t lo = p[j];
        // A "-" followed by "]" is a literal member, so "[a-]" holds "a" and "-".
        if (j + 2 < m && p[j + 1] == U'-' && p[j + 2] != U']') {
          const char32_t hi = p[j + 2];
          // "[z-a]" is refused rather than taken as an empty range.
          if (lo > hi) return syntax_error(source, "character range is out of order");
          t.ranges.emplace_back(lo, hi);
          j += 3;
        } else {
          t.ranges.emplace_back(lo, lo);
          ++j;
        }
      }
      if (!closed) {
        // In "[]" or "[!]" the "]" was read as the first member and nothing closed it, which
        // leaves exactly one member, so the text says the set is empty.
        const bool empty = first < m && p[first] == U']' && t.ranges.size() == 1;
        return syntax_error(source, empty ? "empty character set" : "unclosed `[`");
      }
      out.literal_only_ = false;
      tokens.push_back(std::move(t));
      // Matching resumes after the closing "]".
      i = j + 1;
      continue;
    }
    push(Kind::Literal, c);
    ++i;
  }
  // plain_ needs every token to be an ASCII literal other than a separator. A pattern with
  // separators or non-ASCII text is decoded instead, so separators still match in either spelling.
  bool ascii_without_separators = true;
  for (const GlobToken& t : tokens) {
    if (t.kind != Kind::Literal) out.literal_only_ = false;
    if (t.kind == Kind::AnyPath) out.has_path_ = true;
    if (t.kind == Kind::Literal && (t.ch >= 0x80 || is_sep(t.ch))) ascii_without_separators = false;
  }
  out.plain_ = out.literal_only_ && ascii_without_separators;
  return out;
}

bool LabelPattern::matches(std::string_view label) const {
  // With only plain ASCII literals, the label must equal the pattern byte for byte.
  if (plain_) return label == source_;
  if (literal_only_) {
    // Each literal consumes one scalar. The label must end exactly where the last token does, so
    // "ab" does not match "abc".
    std::size_t pos = 0;
    for (const GlobToken& t : tokens_) {
      if (pos >= label.size() || !one_matches(t, utf8::next_scalar(label, pos))) return false;
    }
    return pos == label.size();
  }
  if (has_path_) return match_general(tokens_, decode(label));

  // Only "*" and one-character tokens: the classic single-backtrack walk,
  // which needs no work space. On a mismatch the last "*" takes one more
  // character; earlier stars never need to be revisited.
  const std::size_t count = tokens_.size();
  std::size_t t = 0, pos = 0;
  // star == count means no "*" has been seen yet, so a mismatch cannot be retried.
  std::size_t star = count, star_pos = 0;
  while (pos < label.size()) {
    // Records the star and the position where it began matching nothing.
    if (t < count && tokens_[t].kind == Kind::AnyRun) {
      star = t++;
      star_pos = pos;
      continue;
    }
    if (t < count) {
      std::size_t after = pos;
      // The decode advances a copy, so a mismatch leaves pos unchanged for the retry.
      if (one_matches(tokens_[t], utf8::next_scalar(label, after))) {
        pos = after;
        ++t;
        continue;
      }
    }
    // Without an earlier star there is nothing to extend, so the label does not match.
    if (star == count) return false;
    // The last star takes one more scalar and the tokens after it start over. For "*b" against
    // "ab", "b" first fails on "a"; star_pos moves to 1, "b" matches, and all tokens are used.
    t = star + 1;
    utf8::next_scalar(label, star_pos);
    pos = star_pos;
  }
  while (t < count && tokens_[t].kind == Kind::AnyRun) ++t;
  // Trailing stars may take nothing; any other token left over means the label ran out first.
  return t == count;
}

}  // namespace kerangka
