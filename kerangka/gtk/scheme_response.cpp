/*
 * Turns an in-memory status, header list and body into a WebKit scheme response, or ends the
 * request with a permission-denied error.
 */
#include "scheme_response.hpp"

#include <strings.h>

#include <libsoup/soup.h>

namespace kerangka::gtk {

void finish_scheme_request(WebKitURISchemeRequest* request, int status,
                           const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body) {
  // The body is copied into GBytes, so the caller's view need not outlive this call.
  g_autoptr(GBytes) bytes = g_bytes_new(body.data(), body.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    // Content-Type is matched without regard to case and also set as the response's content type.
    // Every header, duplicates included, is still appended as given.
    if (strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void fail_scheme_request(WebKitURISchemeRequest* request, const char* why) {
  // Always reported as permission denied, whatever `why` says.
  g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why);
  webkit_uri_scheme_request_finish_error(request, error);
}

}  // namespace kerangka::gtk
