#pragma once
// Web resource requests and responses, their header collections and
// bodies: what a WebResourceRequested handler reads and what it answers.
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "answer.hpp"
#include "object.hpp"

namespace fake_webview2 {

using Headers = std::vector<std::pair<std::wstring, std::wstring>>;

// A stream over a copy of `bytes`, at its start.
ComPtr<IStream> memory_stream(std::string_view bytes);

// Headers from raw header text, one "Name: value" a line.
Headers parse_headers(std::wstring_view text);

// A request as a page would make it; `content` may be null (no body).
ComPtr<ICoreWebView2WebResourceRequest> make_request(std::wstring uri, std::wstring method, Headers headers,
                                                     ComPtr<IStream> content);
// A response, as ICoreWebView2Environment::CreateWebResourceResponse makes
// it: `headers` is the raw header text, one "Name: value" a line.
ComPtr<ICoreWebView2WebResourceResponse> make_response(IStream* content, int status, std::wstring reason,
                                                       std::wstring_view headers);

// Adds what the host answered to `answer`: status, reason, each header as
// "header=<Name: value>", and the body read from the content stream from
// where it stands (at most `max_body` bytes; "truncated=1" beyond).
void read_response(ICoreWebView2WebResourceResponse* response, Answer& answer, std::size_t max_body);

}  // namespace fake_webview2
