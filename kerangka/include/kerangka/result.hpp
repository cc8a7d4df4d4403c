#pragma once
// A small value-or-error type (std::expected is not available to every
// compiler the project builds with).
#include <cassert>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kerangka {

// What kind of failure a shell error is. The name of the kind is part of the
// debug description that start-up failures print.
enum class ErrorKind {
  Runtime,                   // the event loop, a window or a web view failed
  WebviewRuntimeMissing,     // the web view runtime is not installed
  WindowLabelAlreadyExists,  // a window of that label exists already
  Window,                    // a window request failed
  Io,                        // a program could not be started, a file not written
  Os,                        // an operating-system call failed
  InvalidArgs,               // a command's arguments do not fit it
  AssetNotFound,             // no embedded asset answers a local request
  Glob,                      // a label pattern does not compile
  UrlPattern,                // an origin pattern does not compile
  Semver,                    // a version text does not parse
};

constexpr std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Runtime: return "Runtime";
    case ErrorKind::WebviewRuntimeMissing: return "WebviewRuntimeMissing";
    case ErrorKind::WindowLabelAlreadyExists: return "WindowLabelAlreadyExists";
    case ErrorKind::Window: return "Window";
    case ErrorKind::Io: return "Io";
    case ErrorKind::Os: return "Os";
    case ErrorKind::InvalidArgs: return "InvalidArgs";
    case ErrorKind::AssetNotFound: return "AssetNotFound";
    case ErrorKind::Glob: return "Glob";
    case ErrorKind::UrlPattern: return "UrlPattern";
    case ErrorKind::Semver: return "Semver";
  }
  return "Unknown";
}

// A shell error: its kind and the human text. `debug_description()` is what
// start-up failures print; error_text() (kerangka/command.hpp) is what pages
// and failure reports show.
struct Error {
  ErrorKind kind = ErrorKind::Runtime;
  std::string message;

  std::string debug_description() const {
    return std::string(error_kind_name(kind)) + "(\"" + message + "\")";
  }
};

inline Error make_error(ErrorKind kind, std::string message) { return Error{kind, std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { assert(!ok()); return std::get<1>(v_); }
  Error& error() { assert(!ok()); return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { assert(!ok_); return error_; }
  Error& error() { assert(!ok_); return error_; }

 private:
  Error error_;
  bool ok_ = true;
};

inline Result<void> ok() { return {}; }

}  // namespace kerangka
