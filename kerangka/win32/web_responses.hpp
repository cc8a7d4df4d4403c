#pragma once
// Responses the engine gives the web view's requests itself, and the bodies
// of the requests it reads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "WebView2.h"
#include "com_ptr.hpp"

namespace kerangka::win32 {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A response of `status` with `headers` (in order) and `body`; null when the
// runtime cannot make one.
ComPtr<ICoreWebView2WebResourceResponse> make_response(ICoreWebView2Environment* environment, int status,
                                                       const HeaderList& headers,
                                                       const std::vector<std::uint8_t>& body);

// The refusal of a request to one of the engine's hosts that it does not
// serve: no body, and no header that would let a page read it.
ComPtr<ICoreWebView2WebResourceResponse> make_refusal(ICoreWebView2Environment* environment);

// Reads `stream` up to `limit` bytes; `truncated` when it held more.
struct BoundedBody {
  std::string bytes;
  bool truncated = false;
};
std::optional<BoundedBody> read_bounded(IStream* stream, std::size_t limit);

}  // namespace kerangka::win32
