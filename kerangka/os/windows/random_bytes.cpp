// The invoke key's randomness on Windows: ProcessPrng, the generator behind
// every other one in current Windows versions, which cannot fail once the
// process runs. bcryptprimitives.dll does not exist everywhere (not in older
// versions, nor under Wine), so it is looked up at run time, and
// BCryptGenRandom with the system's preferred generator stands in for it.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include "handles.hpp"
#include "kerangka/backend.hpp"

namespace kerangka::platform {

namespace {

using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE data, SIZE_T size);

ProcessPrngFunction process_prng() {
  static const ProcessPrngFunction function = windows::system_function<ProcessPrngFunction>(
      windows::system_library(L"bcryptprimitives.dll"), "ProcessPrng");
  return function;
}

// The status of the first request that failed, or 0.
NTSTATUS fill_from_bcrypt(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(out.size(), std::numeric_limits<ULONG>::max()));
    const NTSTATUS status = ::BCryptGenRandom(nullptr, out.data(), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) return status;
    out = out.subspan(chunk);
  }
  return 0;
}

}  // namespace

void random_bytes(std::span<std::uint8_t> out) {
  if (out.empty()) return;
  if (const ProcessPrngFunction prng = process_prng(); prng != nullptr && prng(out.data(), out.size())) return;
  if (const NTSTATUS status = fill_from_bcrypt(out); status != 0) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    fatal(std::string("the system's random source failed: BCryptGenRandom returned ") + code);
  }
}

}  // namespace kerangka::platform
