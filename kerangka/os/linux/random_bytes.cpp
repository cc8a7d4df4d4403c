// The invoke key's randomness on Linux: getrandom(2), which blocks only until
// the kernel's pool is first seeded.
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "kerangka/backend.hpp"

namespace kerangka::platform {

void random_bytes(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fatal("the system's random source failed: " + std::string(std::strerror(errno)));
    }
    filled += static_cast<std::size_t>(n);
  }
}

}  // namespace kerangka::platform
