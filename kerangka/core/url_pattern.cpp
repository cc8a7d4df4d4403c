/*
 * Compiles a URL pattern string into one glob per URL component and matches URLs against those
 * globs. tokenize turns the text into tokens and refuses braces, parentheses and ":name" groups.
 * ConstructorParser walks the tokens through a state machine that cuts the string into protocol,
 * username, password, hostname, port, pathname, search and hash texts. compile fills in defaults
 * for absent parts, splits each part into literal runs around "*", normalises the scheme, host and
 * port, and percent-encodes the rest into Glob pieces. matches tests every component of a Url
 * against its Glob, and component_text writes the pieces back out as escaped pattern text.
 */
#include "kerangka/url_pattern.hpp"

#include <charconv>
#include <optional>

namespace kerangka {

namespace {

// ---- Tokens ----------------------------------------------------------------

enum class Tok { Char, Escaped, Asterisk, Modifier, Open, Close, Name, Regexp, End };

// index is what component_string slices by; value is a view into the scanned text, so tokens are
// only usable while that text lives.
struct Token {
  Tok type = Tok::End;
  std::size_t index = 0;   // byte offset in the text
  std::string_view value;  // the character (an escaped one without its "\")
};

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(std::string_view text, std::size_t i) {
  // A lead byte below 0xC0 (ASCII or a stray continuation byte) counts as 1, 0xC0–0xDF as 2,
  // 0xE0–0xEF as 3, and anything higher as 4; for example "é" (C3 A9) gives 2.
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // A sequence that would run past the end is cut back to a single byte.
  if (i + n > text.size()) n = 1;
  for (std::size_t k = 1; k < n; ++k) {
    // If any following byte is not a continuation byte (10xxxxxx), only the lead byte is taken, so
    // a broken sequence cannot swallow the next character.
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

// Characters that may begin a group name after ":" (ASCII letters, "$",
// "_", and anything outside ASCII, which the standard's identifier rules
// mostly admit).
bool starts_name(char c) {
  return is_ascii_alpha(c) || c == '$' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

Error syntax_error(std::string_view text, std::string_view why) {
  return make_error(ErrorKind::UrlPattern, "invalid URL pattern `" + std::string(text) + "`: " + std::string(why));
}

// `text` is what gets scanned and `whole` is the full pattern quoted in errors, since
// split_component tokenizes a single component. The list always ends with an End token whose index
// is text.size(); component_string and the lookahead in split_component rely on it.
Result<std::vector<Token>> tokenize(std::string_view text, std::string_view whole) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    Token t;
    t.index = i;
    if (c == '*') {
      t.type = Tok::Asterisk;
    } else if (c == '?' || c == '+') {
      t.type = Tok::Modifier;
    } else if (c == '\\') {
      // A trailing "\" is an error, not a literal backslash.
      if (i + 1 >= text.size()) return syntax_error(whole, "`\\` at the end escapes nothing");
      // The Escaped token keeps the backslash's offset as its index, but its value is the escaped
      // character alone, which may be a whole UTF-8 sequence.
      const std::size_t n = sequence_length(text, i + 1);
      t.type = Tok::Escaped;
      t.value = text.substr(i + 1, n);
      tokens.push_back(t);
      i += 1 + n;
      continue;
    } else if (c == '{' || c == '}') {
      return syntax_error(whole, "groups in braces are not supported");
    } else if (c == '(' || c == ')') {
      return syntax_error(whole, "regular-expression groups are not supported");
    } else if (c == ':' && i + 1 < text.size() && starts_name(text[i + 1])) {
      return syntax_error(whole, "named groups (\":name\") are not supported; escape a literal \":\" as \"\\:\"");
    } else {
      t.type = Tok::Char;
    }
    // "*", "?" and "+" are one byte each, while a plain character may take a whole UTF-8 sequence.
    const std::size_t n = t.type == Tok::Char ? sequence_length(text, i) : 1;
    t.value = text.substr(i, n);
    tokens.push_back(t);
    i += n;
  }
  Token end;
  end.type = Tok::End;
  end.index = text.size();
  tokens.push_back(end);
  return tokens;
}

// ---- Splitting a constructor string into components -------------------------

enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

using Components = std::array<std::optional<std::string>, UrlPattern::kComponentCount>;

// Init, Authority and Done map to no component, so change_state stores nothing when leaving those
// states.
std::optional<UrlPattern::Component> component_of(State s) {
  switch (s) {
    case State::Protocol: return UrlPattern::Protocol;
    case State::Username: return UrlPattern::Username;
    case State::Password: return UrlPattern::Password;
    case State::Hostname: return UrlPattern::Hostname;
    case State::Port: return UrlPattern::Port;
    case State::Pathname: return UrlPattern::Pathname;
    case State::Search: return UrlPattern::Search;
    case State::Hash: return UrlPattern::Hash;
    default: return std::nullopt;
  }
}

// Any "*" counts as possibly special. Otherwise backslash escapes are dropped and the text is
// lower-cased before the lookup, so "HTTP" and "\http" both test as "http".
bool protocol_may_be_special(std::string_view protocol) {
  // The protocol text holds only literal characters and "*" by now.
  if (protocol.find('*') != std::string_view::npos) return true;
  std::string plain;
  for (std::size_t i = 0; i < protocol.size(); ++i) {
    if (protocol[i] == '\\' && i + 1 < protocol.size()) ++i;
    plain.push_back(lower(protocol[i]));
  }
  return is_special_scheme(plain);
}

// Follows the standard's constructor-string parser for the token kinds that
// reach it here (no names, regular expressions or braces).
class ConstructorParser {
 public:
  ConstructorParser(std::string_view text, std::vector<Token> tokens) : text_(text), tokens_(std::move(tokens)) {}

  // Each pass looks at the token at index_; rewind and change_state zero increment_ so that the
  // loop does not step past the position they set.
  Components run() {
    while (index_ < tokens_.size()) {
      increment_ = 1;
      if (tokens_[index_].type == Tok::End) {
        // If no ":" was ever seen, the whole text is re-read from the start as pathname, or as
        // search or hash when it begins with "?" or "#".
        if (state_ == State::Init) {
          rewind();
          if (is_char(index_, "#")) {
            change_state(State::Hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else {
            change_state(State::Pathname, 0);
          }
          index_ += increment_;
          continue;
        }
        // If End is reached while scanning ahead for "@", there is no userinfo, so the same text
        // is re-read as the hostname.
        if (state_ == State::Authority) {
          rewind();
          state_ = State::Hostname;
          index_ += increment_;
          continue;
        }
        // Done stores the final component but skips the default-filling, so components after it
        // stay absent for compile to default.
        change_state(State::Done, 0);
        break;
      }
      step();
      index_ += increment_;
    }
    return result_;
  }

 private:
  void step() {
    switch (state_) {
      case State::Init:
        // On the first unescaped ":", scanning restarts from token 0 in the Protocol state, so
        // everything before it becomes the protocol.
        if (is_char(index_, ":")) {
          rewind();
          state_ = State::Protocol;
        }
        break;
      case State::Protocol:
        if (is_char(index_, ":")) {
          // special_ is set here and later decides both whether a missing "//" still leads to the
          // authority and whether a skipped pathname defaults to "/".
          special_ = protocol_may_be_special(component_string());
          State next = State::Pathname;
          std::size_t skip = 1;
          if (is_char(index_ + 1, "/") && is_char(index_ + 2, "/")) {
            next = State::Authority;
            skip = 3;
          } else if (special_) {
            next = State::Authority;
          }
          change_state(next, skip);
        }
        break;
      case State::Authority:
        // Authority only scans ahead: an "@" means userinfo comes first, so the same span is
        // re-read as Username; "/", a search "?" or "#" seen first means no userinfo, so it is
        // re-read as Hostname.
        if (is_char(index_, "@")) {
          rewind();
          state_ = State::Username;
        } else if (is_char(index_, "/") || is_search_prefix() || is_char(index_, "#")) {
          rewind();
          state_ = State::Hostname;
        }
        break;
      case State::Username:
        if (is_char(index_, ":")) {
          change_state(State::Password, 1);
        } else if (is_char(index_, "@")) {
          change_state(State::Hostname, 1);
        }
        break;
      case State::Password:
        if (is_char(index_, "@")) change_state(State::Hostname, 1);
        break;
      case State::Hostname:
        // Bracket depth keeps the colons of "[::1]:8080" inside the host; only the ":" after "]"
        // starts the port.
        if (is_char(index_, "[")) {
          ++ipv6_depth_;
        } else if (is_char(index_, "]")) {
          if (ipv6_depth_ > 0) --ipv6_depth_;
        } else if (is_char(index_, ":") && ipv6_depth_ == 0) {
          change_state(State::Port, 1);
        } else if (is_char(index_, "/")) {
          // A skip of 0 keeps the "/" as the first character of the pathname.
          change_state(State::Pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_char(index_, "#")) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Port:
        if (is_char(index_, "/")) {
          change_state(State::Pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_char(index_, "#")) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Pathname:
        if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_char(index_, "#")) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Search:
        if (is_char(index_, "#")) change_state(State::Hash, 1);
        break;
      case State::Hash:
      case State::Done:
        break;
    }
  }

  // Only unescaped Char tokens count, so "\#" or "\@" never ends a component. An index past the
  // end yields false, which the two-token lookahead after "://" relies on.
  bool is_char(std::size_t i, std::string_view c) const {
    return i < tokens_.size() && tokens_[i].type == Tok::Char && tokens_[i].value == c;
  }

  // "?" opens the query unless it modifies the token before it.
  bool is_search_prefix() const {
    const Token& t = tokens_[index_];
    if (t.type == Tok::Char && t.value == "?") return true;
    // A "?" right after "*" belongs to the wildcard as its modifier, so "*?" does not start the
    // query; after a plain character, as in "/a?b", it does.
    if (t.type != Tok::Modifier || t.value != "?") return false;
    if (index_ == 0) return true;
    const Tok before = tokens_[index_ - 1].type;
    return !(before == Tok::Name || before == Tok::Regexp || before == Tok::Close || before == Tok::Asterisk);
  }

  // Slices the raw text from the component's first token to the current one, so escapes stay in
  // place (for example "\:" stays two bytes) for split_component to resolve.
  std::string component_string() const {
    const std::size_t begin = tokens_[start_].index;
    const std::size_t end = tokens_[index_].index;
    return std::string(text_.substr(begin, end - begin));
  }

  void rewind() {
    index_ = start_;
    increment_ = 0;
  }

  void change_state(State next, std::size_t skip) {
    if (auto c = component_of(state_)) result_[*c] = component_string();
    // Leaving Init skips the defaults, and so does ending the parse, so trailing components left
    // unset reach compile as absent.
    if (state_ != State::Init && next != State::Done) {
      const bool before_host = state_ == State::Protocol || state_ == State::Authority ||
                               state_ == State::Username || state_ == State::Password;
      const bool before_path = before_host || state_ == State::Hostname || state_ == State::Port;
      const bool before_search = before_path || state_ == State::Pathname;
      if (before_host && (next == State::Port || next == State::Pathname || next == State::Search ||
                          next == State::Hash) &&
          !result_[UrlPattern::Hostname]) {
        result_[UrlPattern::Hostname] = std::string();
      }
      if (before_path && (next == State::Search || next == State::Hash) && !result_[UrlPattern::Pathname]) {
        result_[UrlPattern::Pathname] = special_ ? "/" : "";
      }
      if (before_search && next == State::Hash && !result_[UrlPattern::Search]) {
        result_[UrlPattern::Search] = std::string();
      }
    }
    state_ = next;
    index_ += skip;
    start_ = index_;
    increment_ = 0;
  }

  std::string_view text_;
  std::vector<Token> tokens_;
  Components result_;
  State state_ = State::Init;
  std::size_t index_ = 0;
  std::size_t start_ = 0;
  // run resets this to 1 on every pass.
  std::size_t increment_ = 1;
  int ipv6_depth_ = 0;
  bool special_ = false;
};

}  // namespace

// ---- Compiling components ----------------------------------------------------

namespace {

constexpr std::string_view kHexUpper = "0123456789ABCDEF";

// Bytes below 0x20, above 0x7E or listed in `extra` become "%XX" in uppercase hex, one escape per
// byte; for example a space becomes "%20" and "é" becomes "%C3%A9".
void percent_encode_into(std::string& out, std::string_view text, std::string_view extra) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E || extra.find(ch) != std::string_view::npos) {
      out.push_back('%');
      out.push_back(kHexUpper[c >> 4]);
      out.push_back(kHexUpper[c & 0x0F]);
    } else {
      out.push_back(ch);
    }
  }
}

// The characters each component escapes, as the address parser does.
constexpr std::string_view kQueryExtra = " \"#<>";
// Special schemes also escape "'" in the query.
constexpr std::string_view kSpecialQueryExtra = " \"#<>'";
constexpr std::string_view kPathExtra = " \"#<>?`{}";
constexpr std::string_view kUserinfoExtra = " \"#<>?`{}/:;=@[\\]^|";
constexpr std::string_view kFragmentExtra = " \"<>`";

// wildcard marks a piece that is followed by a "*".
struct RawPiece {
  bool wildcard = false;
  std::string text;  // literal, unescaped
};

// Splits a component text into literal runs and wildcards.
Result<std::vector<RawPiece>> split_component(std::string_view component, std::string_view whole) {
  auto tokens = tokenize(component, whole);
  if (!tokens) return tokens.error();
  std::vector<RawPiece> pieces(1);
  const std::vector<Token>& ts = *tokens;
  for (std::size_t i = 0; i < ts.size(); ++i) {
    const Token& t = ts[i];
    switch (t.type) {
      case Tok::Char:
      case Tok::Escaped:
        pieces.back().text += t.value;
        break;
      case Tok::Asterisk:
        if (ts[i + 1].type == Tok::Modifier) {
          return syntax_error(whole, "modifiers (\"?\", \"+\") are not supported");
        }
        pieces.back().wildcard = true;
        pieces.emplace_back();
        break;
      case Tok::Modifier:
        return syntax_error(whole, std::string("unexpected \"") + std::string(t.value) +
                                       "\"; escape a literal one with \"\\\"");
      case Tok::End:
        break;
      default:
        return syntax_error(whole, "unsupported syntax");
    }
  }
  return pieces;
}

}  // namespace

// One piece means exact equality. Otherwise the value must begin with the first piece and end with
// the last, without the two overlapping, and each middle piece must be found in order between
// them. For example, "a*b*c" against "axbyc": prefix "a", suffix "c", and "b" is found at 2 within
// "axby", so it matches; against "ac", "b" is not found.
bool UrlPattern::Glob::matches(std::string_view value) const {
  if (any) return true;
  if (pieces.size() == 1) return value == pieces.front();
  const std::string& first = pieces.front();
  const std::string& last = pieces.back();
  if (value.size() < first.size() + last.size()) return false;
  if (value.substr(0, first.size()) != first) return false;
  if (value.substr(value.size() - last.size()) != last) return false;
  std::size_t pos = first.size();
  const std::size_t end = value.size() - last.size();
  // With "*" as the only wildcard, taking each middle run at its leftmost
  // place never loses a match.
  for (std::size_t k = 1; k + 1 < pieces.size(); ++k) {
    // Searching only up to `end` keeps a middle piece from using bytes that belong to the suffix.
    const std::size_t found = value.substr(0, end).find(pieces[k], pos);
    if (found == std::string_view::npos) return false;
    pos = found + pieces[k].size();
  }
  return true;
}

Result<UrlPattern> UrlPattern::compile(std::string_view text) {
  auto tokens = tokenize(text, text);
  if (!tokens) return tokens.error();
  Components parts = ConstructorParser(text, std::move(*tokens)).run();

  // A pattern with no ":" is parsed as path, search or hash and is rejected here.
  if (!parts[Protocol] || parts[Protocol]->empty()) {
    return syntax_error(text, "the pattern names no scheme");
  }
  auto is_empty = [&](Component c) { return !parts[c] || parts[c]->empty(); };
  if (is_empty(Search)) parts[Search] = "*";
  if (is_empty(Hash)) parts[Hash] = "*";
  if (is_empty(Pathname) || *parts[Pathname] == "/") parts[Pathname] = "*";
  if (!parts[Username]) parts[Username] = "*";
  if (!parts[Password]) parts[Password] = "*";
  if (!parts[Port]) parts[Port] = parts[Hostname] ? "" : "*";
  if (!parts[Hostname]) parts[Hostname] = "*";

  UrlPattern out;
  std::array<std::vector<RawPiece>, kComponentCount> raw;
  for (std::size_t c = 0; c < kComponentCount; ++c) {
    auto split = split_component(*parts[c], text);
    if (!split) return split.error();
    raw[c] = std::move(*split);
  }

  // Scheme: letters, digits, "+", "-", ".", lower-cased.
  std::string literal_scheme;
  // Wildcard pieces are checked and lower-cased too; "HTTP*" becomes the pieces "http" and "".
  for (RawPiece& p : raw[Protocol]) {
    for (char& ch : p.text) {
      if (!(is_ascii_alpha(ch) || is_ascii_digit(ch) || ch == '+' || ch == '-' || ch == '.')) {
        return syntax_error(text, "the scheme holds a character no scheme can hold");
      }
      ch = lower(ch);
    }
  }
  const bool scheme_is_literal = raw[Protocol].size() == 1;
  if (scheme_is_literal) literal_scheme = raw[Protocol].front().text;
  // A scheme containing "*" counts as special.
  const bool special = !scheme_is_literal || is_special_scheme(literal_scheme);

  // Host: lower-cased; an IPv6 literal is normalised; anything the address
  // parser would decode or convert is refused rather than guessed at.
  bool bracketed = false;
  // A bracket in any piece sends the host down the IPv6 path.
  for (const RawPiece& p : raw[Hostname]) {
    if (p.text.find_first_of("[]") != std::string::npos) bracketed = true;
  }
  if (bracketed) {
    const std::string& h = raw[Hostname].front().text;
    if (raw[Hostname].size() != 1 || h.size() < 2 || h.front() != '[' || h.back() != ']') {
      return syntax_error(text, "an IPv6 host must be written whole, in brackets, without wildcards");
    }
    // The host that parse_url returns for this literal replaces the written one, so the pattern
    // holds the host in the same form as parsed URLs.
    auto parsed = parse_url("http://" + h + "/");
    if (!parsed || !parsed->host()) return syntax_error(text, "the IPv6 host does not parse");
    raw[Hostname].front().text = std::string(*parsed->host());
  } else {
    for (RawPiece& p : raw[Hostname]) {
      for (char& ch : p.text) {
        const auto u = static_cast<unsigned char>(ch);
        if (u >= 0x80) return syntax_error(text, "write a host outside ASCII in its ASCII form");
        if (u < 0x21 || u == 0x7F || std::string_view("#%/:<>?@\\^|").find(ch) != std::string_view::npos) {
          return syntax_error(text, "the host holds a character no host can hold");
        }
        ch = lower(ch);
      }
    }
  }

  // Port: digits; the scheme's default port is the same as none.
  for (RawPiece& p : raw[Port]) {
    for (char ch : p.text) {
      if (!is_ascii_digit(ch)) return syntax_error(text, "the port holds something other than digits");
    }
  }
  if (raw[Port].size() == 1 && !raw[Port].front().text.empty()) {
    std::string& port = raw[Port].front().text;
    unsigned value = 0;
    for (char ch : port) {
      value = value * 10 + static_cast<unsigned>(ch - '0');
      if (value > 65535) return syntax_error(text, "the port is larger than 65535");
    }
    port = std::to_string(value);
    if (scheme_is_literal && default_port(literal_scheme) == value) port.clear();
  }

  // Scheme, host and port are not percent-encoded; they were validated above.
  auto encode_all = [&](Component c, std::string_view extra) {
    for (RawPiece& p : raw[c]) {
      std::string encoded;
      // Existing escapes stay as they are: "%" is never in `extra`.
      percent_encode_into(encoded, p.text, extra);
      p.text = std::move(encoded);
    }
  };
  encode_all(Username, kUserinfoExtra);
  encode_all(Password, kUserinfoExtra);
  encode_all(Pathname, kPathExtra);
  encode_all(Search, special ? kSpecialQueryExtra : kQueryExtra);
  encode_all(Hash, kFragmentExtra);

  for (std::size_t c = 0; c < kComponentCount; ++c) {
    Glob& glob = out.components_[c];
    for (RawPiece& p : raw[c]) glob.pieces.push_back(std::move(p.text));
    // any is true only for a component written as exactly "*" (pieces "" and ""), which lets
    // matches return without comparing.
    glob.any = glob.pieces.size() == 2 && glob.pieces[0].empty() && glob.pieces[1].empty();
  }
  return out;
}

bool UrlPattern::matches(const Url& url) const {
  char port_buffer[8];
  std::string_view port;
  if (url.port()) {
    // If the port cannot be written into the buffer, the URL does not match.
    auto [end, ec] = std::to_chars(port_buffer, port_buffer + sizeof port_buffer, *url.port());
    if (ec != std::errc()) return false;
    port = std::string_view(port_buffer, static_cast<std::size_t>(end - port_buffer));
  }
  // An absent host, query or fragment compares as "", as does an absent port, which is what the ""
  // port default from compile accepts.
  return components_[Protocol].matches(url.scheme()) && components_[Hostname].matches(url.host().value_or("")) &&
         components_[Port].matches(port) && components_[Pathname].matches(url.path()) &&
         components_[Username].matches(url.username()) && components_[Password].matches(url.password()) &&
         components_[Search].matches(url.query().value_or("")) &&
         components_[Hash].matches(url.fragment().value_or(""));
}

bool UrlPattern::matches(std::string_view url) const {
  const std::optional<Url> parsed = parse_url(url);
  // A string that parse_url rejects never matches.
  return parsed && matches(*parsed);
}

// Joins the pieces with "*" and backslash-escapes every character in them that the tokenizer
// treats as syntax.
std::string UrlPattern::component_text(Component c) const {
  std::string out;
  const std::vector<std::string>& pieces = components_[c].pieces;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) out.push_back('*');
    for (char ch : pieces[i]) {
      if (std::string_view("*?+:(){}\\").find(ch) != std::string_view::npos) out.push_back('\\');
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace kerangka
