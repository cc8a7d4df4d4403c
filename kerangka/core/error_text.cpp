#include "kerangka/command.hpp"

namespace kerangka {

// The one place that writes the "runtime error: " prefix: failures of the
// event loop, windows and web views, the missing web view runtime among them.
std::string error_text(const Error& error) {
  switch (error.kind) {
    case ErrorKind::Runtime:
    case ErrorKind::WebviewRuntimeMissing:
      return "runtime error: " + error.message;
    default:
      return error.message;
  }
}

}  // namespace kerangka
