#include "os_error.hpp"

#include <cstring>

namespace kerangka::platform {

std::string os_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may not be `buffer`.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

}  // namespace kerangka::platform
