#include "web_responses.hpp"

#include <shlwapi.h>

#include <limits>

#include "wide_text.hpp"

namespace kerangka::win32 {

namespace {

const wchar_t* reason_phrase(int status) {
  switch (status) {
    case 200: return L"OK";
    case 400: return L"Bad Request";
    case 403: return L"Forbidden";
    case 404: return L"Not Found";
    case 405: return L"Method Not Allowed";
    case 500: return L"Internal Server Error";
    default: return L"";
  }
}

// "Name: value" lines joined by CR LF. A line end inside a name or value
// would start a header of its own; such characters are dropped.
std::wstring header_block(const HeaderList& headers) {
  auto clean = [](std::string text) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    return text;
  };
  std::string block;
  for (const auto& [name, value] : headers) {
    if (!block.empty()) block += "\r\n";
    block += clean(name) + ": " + clean(value);
  }
  return platform::windows::widen(block);
}

}  // namespace

ComPtr<ICoreWebView2WebResourceResponse> make_response(ICoreWebView2Environment* environment, int status,
                                                       const HeaderList& headers,
                                                       const std::vector<std::uint8_t>& body) {
  if (environment == nullptr || body.size() > std::numeric_limits<UINT>::max()) return nullptr;
  // A copy of the bytes, owned by the stream.
  const ComPtr<IStream> content =
      ComPtr<IStream>::adopt(::SHCreateMemStream(body.empty() ? nullptr : body.data(), static_cast<UINT>(body.size())));
  if (!content) return nullptr;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const std::wstring block = header_block(headers);
  if (FAILED(environment->CreateWebResourceResponse(content.get(), status, reason_phrase(status), block.c_str(),
                                                    response.put()))) {
    return nullptr;
  }
  return response;
}

ComPtr<ICoreWebView2WebResourceResponse> make_refusal(ICoreWebView2Environment* environment) {
  return make_response(environment, 403, {{"Cache-Control", "no-store"}}, {});
}

std::optional<BoundedBody> read_bounded(IStream* stream, std::size_t limit) {
  BoundedBody body;
  if (stream == nullptr) return body;
  constexpr ULONG kChunk = 64 * 1024;
  std::vector<char> buffer(kChunk);
  // One byte past the limit tells a body at the limit from a longer one.
  while (body.bytes.size() <= limit) {
    const std::size_t room = limit + 1 - body.bytes.size();
    ULONG got = 0;
    const HRESULT result = stream->Read(buffer.data(), room < kChunk ? static_cast<ULONG>(room) : kChunk, &got);
    if (FAILED(result)) return std::nullopt;
    body.bytes.append(buffer.data(), got);
    if (got == 0 || result == S_FALSE) break;
  }
  if (body.bytes.size() > limit) {
    body.bytes.resize(limit);
    body.truncated = true;
  }
  return body;
}

}  // namespace kerangka::win32
