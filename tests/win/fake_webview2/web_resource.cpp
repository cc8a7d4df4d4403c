/*
 * Implements the fake request, response, header collection and header iterator objects that a
 * WebResourceRequested handler sees. Headers are kept as name/value pairs in insertion order, and
 * names are compared case-insensitively. Each COM method first passes its name and arguments to
 * call and returns any failure from it before checking its own arguments. A request or response
 * builds its header collection once, in its constructor, so every get_Headers reaches the same
 * collection and edits made through it persist. read_response then walks a response back through
 * the same interfaces to record it into an Answer.
 */
#include "web_resource.hpp"

#include <shlwapi.h>

#include <algorithm>
#include <array>

namespace fake_webview2 {

namespace {

// E_BOUNDS, which mingw-w64 does not define.
constexpr HRESULT kOutOfBounds = static_cast<HRESULT>(0x8000000BL);

// Ordinal comparison with case ignored, so "Content-Type" and "content-type" are the same name
// while no locale rules apply.
bool same_name(const std::wstring& a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// Copies every header with that name, duplicates included, in their stored order.
Headers matching(const Headers& headers, std::wstring_view name) {
  Headers out;
  for (const auto& header : headers) {
    if (same_name(header.first, name)) out.push_back(header);
  }
  return out;
}

constexpr Version kIteratorVersions[] = {FAKE_WEBVIEW2_VERSION(ICoreWebView2HttpHeadersCollectionIterator)};
constexpr Kind kIterator{"header-iterator", kIteratorVersions};

// Walks its own copy of the headers, so changes to the collection after GetIterator or GetHeaders
// do not show up in an existing iterator. index_ equal to the size means it is exhausted.
class Iterator final : public Object<Stubs<ICoreWebView2HttpHeadersCollectionIterator>> {
 public:
  explicit Iterator(Headers headers) : Object(kIterator), headers_(std::move(headers)) {}

  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    if (const HRESULT hr = call("GetCurrentHeader"); FAILED(hr)) return hr;
    // When the call hook succeeds, a null output is reported as E_POINTER rather than written
    // through.
    if (name == nullptr || value == nullptr) return E_POINTER;
    *name = *value = nullptr;
    // Both outputs were nulled first, so past the end the caller gets kOutOfBounds and nothing to
    // free.
    if (index_ >= headers_.size()) return kOutOfBounds;
    if (const HRESULT hr = hand_out(name, headers_[index_].first); FAILED(hr)) return hr;
    return hand_out(value, headers_[index_].second);
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
    if (const HRESULT hr = call("get_HasCurrentHeader"); FAILED(hr)) return hr;
    return give(has, index_ < headers_.size());
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has) override {
    if (const HRESULT hr = call("MoveNext"); FAILED(hr)) return hr;
    // index_ stops at the size, so extra MoveNext calls keep reporting FALSE. Example with two
    // headers: HasCurrentHeader is TRUE at 0, MoveNext gives TRUE at 1, then FALSE at 2.
    if (index_ < headers_.size()) ++index_;
    return give(has, index_ < headers_.size());
  }

 private:
  Headers headers_;
  std::size_t index_ = 0;
};

// Detach passes the iterator's reference to the caller, who then owns it.
HRESULT give_iterator(ICoreWebView2HttpHeadersCollectionIterator** out, Headers headers) {
  if (out == nullptr) return E_POINTER;
  *out = make<Iterator>(std::move(headers)).Detach();
  return S_OK;
}

// The reading half both header collections share.
template <class Interface>
class HeaderCollection : public Object<Stubs<Interface>> {
 public:
  // Reading methods shared by the request and response collections. headers_ is protected so that
  // each subclass adds its own way of writing.
  HeaderCollection(const Kind& kind, Headers headers) : Object<Stubs<Interface>>(kind), headers_(std::move(headers)) {}

  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    if (const HRESULT hr = this->call("GetHeader", {{"name", utf8(name)}}); FAILED(hr)) return hr;
    if (name == nullptr || value == nullptr) return E_POINTER;
    *value = nullptr;
    // With several headers of one name, GetHeader returns the first one stored. GetHeaders returns
    // all of them.
    const Headers found = matching(headers_, name);
    // A missing header is an error here rather than an empty value, and *value stays null.
    if (found.empty()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return hand_out(value, found.front().second);
  }
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** out) override {
    if (const HRESULT hr = this->call("GetHeaders", {{"name", utf8(name)}}); FAILED(hr)) return hr;
    if (name == nullptr) return E_POINTER;
    return give_iterator(out, matching(headers_, name));
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
    if (const HRESULT hr = this->call("Contains", {{"name", utf8(name)}}); FAILED(hr)) return hr;
    if (name == nullptr) return E_POINTER;
    return give(contains, !matching(headers_, name).empty());
  }
  // Iterates the whole list, in stored order, duplicates included.
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) override {
    if (const HRESULT hr = this->call("GetIterator"); FAILED(hr)) return hr;
    return give_iterator(out, headers_);
  }

 protected:
  Headers headers_;
};

constexpr Version kRequestHeadersVersions[] = {FAKE_WEBVIEW2_VERSION(ICoreWebView2HttpRequestHeaders)};
constexpr Kind kRequestHeaders{"request-headers", kRequestHeadersVersions};

class RequestHeaders final : public HeaderCollection<ICoreWebView2HttpRequestHeaders> {
 public:
  explicit RequestHeaders(Headers headers) : HeaderCollection(kRequestHeaders, std::move(headers)) {}

  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
    if (const HRESULT hr = call("SetHeader", {{"name", utf8(name)}, {"value", utf8(value)}}); FAILED(hr)) return hr;
    if (name == nullptr || value == nullptr) return E_POINTER;
    // Removing every header of that name first means SetHeader replaces rather than adds. Example:
    // [A:1, B:2, a:3] with SetHeader("A","4") becomes [B:2, A:4], so the header also moves to the
    // end.
    remove(name);
    headers_.emplace_back(name, value);
    return S_OK;
  }
  // Removing a name that is not present still succeeds.
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override {
    if (const HRESULT hr = call("RemoveHeader", {{"name", utf8(name)}}); FAILED(hr)) return hr;
    if (name == nullptr) return E_POINTER;
    remove(name);
    return S_OK;
  }

 private:
  // Removes every header with that name, in any case.
  void remove(std::wstring_view name) {
    std::erase_if(headers_, [&](const auto& header) { return same_name(header.first, name); });
  }
};

constexpr Version kResponseHeadersVersions[] = {FAKE_WEBVIEW2_VERSION(ICoreWebView2HttpResponseHeaders)};
constexpr Kind kResponseHeaders{"response-headers", kResponseHeadersVersions};

class ResponseHeaders final : public HeaderCollection<ICoreWebView2HttpResponseHeaders> {
 public:
  explicit ResponseHeaders(Headers headers) : HeaderCollection(kResponseHeaders, std::move(headers)) {}

  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
    if (const HRESULT hr = call("AppendHeader", {{"name", utf8(name)}, {"value", utf8(value)}}); FAILED(hr)) {
      return hr;
    }
    if (name == nullptr || value == nullptr) return E_POINTER;
    // Unlike SetHeader, nothing is removed, so appending a name twice keeps both and GetHeaders
    // returns both.
    headers_.emplace_back(name, value);
    return S_OK;
  }
};

constexpr Version kRequestVersions[] = {FAKE_WEBVIEW2_VERSION(ICoreWebView2WebResourceRequest)};
constexpr Kind kRequest{"request", kRequestVersions};

class Request final : public Object<Stubs<ICoreWebView2WebResourceRequest>> {
 public:
  // The header list is wrapped in a RequestHeaders object once, here, so changes made through
  // get_Headers stay with this request.
  Request(std::wstring uri, std::wstring method, Headers headers, ComPtr<IStream> content)
      : Object(kRequest),
        uri_(std::move(uri)),
        method_(std::move(method)),
        headers_(make<RequestHeaders>(std::move(headers))),
        content_(std::move(content)) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (const HRESULT hr = call("get_Uri"); FAILED(hr)) return hr;
    return hand_out(uri, uri_);
  }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override {
    if (const HRESULT hr = call("put_Uri", {{"uri", utf8(uri)}}); FAILED(hr)) return hr;
    if (uri == nullptr) return E_POINTER;
    uri_ = uri;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    if (const HRESULT hr = call("get_Method"); FAILED(hr)) return hr;
    return hand_out(method, method_);
  }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override {
    if (const HRESULT hr = call("put_Method", {{"method", utf8(method)}}); FAILED(hr)) return hr;
    if (method == nullptr) return E_POINTER;
    method_ = method;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (const HRESULT hr = call("get_Content"); FAILED(hr)) return hr;
    return give(content, content_);
  }
  // A null stream is accepted, which means the request has no body.
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    if (const HRESULT hr = call("put_Content"); FAILED(hr)) return hr;
    content_ = content;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    if (const HRESULT hr = call("get_Headers"); FAILED(hr)) return hr;
    return give(headers, headers_);
  }

 private:
  std::wstring uri_;
  std::wstring method_;
  ComPtr<RequestHeaders> headers_;
  ComPtr<IStream> content_;
};

constexpr Version kResponseVersions[] = {FAKE_WEBVIEW2_VERSION(ICoreWebView2WebResourceResponse)};
constexpr Kind kResponse{"response", kResponseVersions};

class Response final : public Object<Stubs<ICoreWebView2WebResourceResponse>> {
 public:
  Response(ComPtr<IStream> content, int status, std::wstring reason, Headers headers)
      : Object(kResponse),
        content_(std::move(content)),
        status_(status),
        reason_(std::move(reason)),
        headers_(make<ResponseHeaders>(std::move(headers))) {}

  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (const HRESULT hr = call("get_Content"); FAILED(hr)) return hr;
    return give(content, content_);
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    if (const HRESULT hr = call("put_Content"); FAILED(hr)) return hr;
    content_ = content;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
    if (const HRESULT hr = call("get_Headers"); FAILED(hr)) return hr;
    return give(headers, headers_);
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    if (const HRESULT hr = call("get_StatusCode"); FAILED(hr)) return hr;
    return give(status, status_);
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
    // Any int is stored as given; the status is not range-checked.
    if (const HRESULT hr = call("put_StatusCode", {{"status", std::to_string(status)}}); FAILED(hr)) return hr;
    status_ = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
    if (const HRESULT hr = call("get_ReasonPhrase"); FAILED(hr)) return hr;
    return hand_out(reason, reason_);
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
    if (const HRESULT hr = call("put_ReasonPhrase", {{"reason", utf8(reason)}}); FAILED(hr)) return hr;
    if (reason == nullptr) return E_POINTER;
    reason_ = reason;
    return S_OK;
  }

 private:
  ComPtr<IStream> content_;
  int status_;
  std::wstring reason_;
  ComPtr<ResponseHeaders> headers_;
};

}  // namespace

// Splits the text on '\n', drops one trailing '\r', and skips empty lines and lines with no ':'.
// The name is everything before the first ':' and is kept untrimmed. The value loses only its
// leading spaces. Example: "X-A: 1\r\nbad\r\nX-B:a:b" gives (X-A, 1) and (X-B, a:b).
Headers parse_headers(std::wstring_view text) {
  Headers headers;
  while (!text.empty()) {
    std::size_t end = text.find(L'\n');
    std::wstring_view line = text.substr(0, end);
    // A last line without '\n' is still parsed, and the loop ends once the text is used up.
    text = end == std::wstring_view::npos ? std::wstring_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
    const std::size_t colon = line.find(L':');
    if (line.empty() || colon == std::wstring_view::npos) continue;
    std::wstring_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == L' ') value.remove_prefix(1);
    headers.emplace_back(std::wstring(line.substr(0, colon)), std::wstring(value));
  }
  return headers;
}

namespace {

// Takes a string the host handed out, and frees it.
std::string take(LPWSTR text) {
  // A null string reads as empty, and CoTaskMemFree accepts null, so a getter that handed out
  // nothing is fine here.
  std::string out = utf8(text);
  ::CoTaskMemFree(text);
  return out;
}

}  // namespace

ComPtr<IStream> memory_stream(std::string_view bytes) {
  return adopt(::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
}

ComPtr<ICoreWebView2WebResourceRequest> make_request(std::wstring uri, std::wstring method, Headers headers,
                                                     ComPtr<IStream> content) {
  return make<Request>(std::move(uri), std::move(method), std::move(headers), std::move(content));
}

ComPtr<ICoreWebView2WebResourceResponse> make_response(IStream* content, int status, std::wstring reason,
                                                       std::wstring_view headers) {
  // The raw header text is parsed once, here. Later header edits go through the ResponseHeaders
  // object.
  return make<Response>(ComPtr<IStream>(content), status, std::move(reason), parse_headers(headers));
}

// Each part is read on its own: a getter that fails only leaves its key out of the answer, and
// reading goes on with the next part.
void read_response(ICoreWebView2WebResourceResponse* response, Answer& answer, std::size_t max_body) {
  const Quiet quiet;
  int status = 0;
  if (SUCCEEDED(response->get_StatusCode(&status))) answer.with("status", status);
  LPWSTR reason = nullptr;
  if (SUCCEEDED(response->get_ReasonPhrase(&reason))) answer.with("reason", take(reason));

  ComPtr<ICoreWebView2HttpResponseHeaders> headers;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (SUCCEEDED(response->get_Headers(&headers)) && headers && SUCCEEDED(headers->GetIterator(&iterator)) &&
      iterator) {
    // The loop ends when get_HasCurrentHeader fails or reports FALSE, when GetCurrentHeader or
    // MoveNext fails, or after 10,000 headers.
    BOOL has = FALSE;
    // Bounded, in case a host's own collection never ends.
    for (int i = 0; i < 10'000 && SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has; ++i) {
      LPWSTR name = nullptr, value = nullptr;
      if (FAILED(iterator->GetCurrentHeader(&name, &value))) break;
      answer.with("header", take(name) + ": " + take(value));
      BOOL next = FALSE;
      // MoveNext's own flag is not used. The next get_HasCurrentHeader check decides whether the
      // loop goes on.
      if (FAILED(iterator->MoveNext(&next))) break;
    }
  }

  ComPtr<IStream> content;
  // With no stream, or when get_Content fails, the answer still carries an empty body.
  if (FAILED(response->get_Content(&content)) || !content) {
    answer.with("body", "");
    return;
  }
  std::string body;
  // Reads 64 KiB at a time, from wherever the stream's position stands, until a read fails or
  // returns nothing.
  std::array<char, 65536> buffer;
  bool truncated = false;
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = content->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &got);
    if (FAILED(hr) || got == 0) break;
    // Example: with max_body 100, a body of 90 and a read of 20, only 10 more bytes are kept and
    // the body is marked truncated. A stream of exactly max_body bytes is not marked, because the
    // read after it returns 0. One more byte makes the next read exceed the limit, so 0 bytes are
    // appended and truncated is set.
    if (body.size() + got > max_body) {
      body.append(buffer.data(), max_body - body.size());
      truncated = true;
      break;
    }
    body.append(buffer.data(), got);
  }
  // "body" is added even when empty, so every call adds exactly one "body" key.
  answer.with("body", body);
  if (truncated) answer.with("truncated", "1");
}

}  // namespace fake_webview2
