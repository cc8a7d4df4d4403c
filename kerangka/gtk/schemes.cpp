#include <string>

#include "gtk_backend.hpp"
#include "kerangka/local_origin.hpp"
#include "scheme_response.hpp"

namespace kerangka::gtk {

void on_channel_request(WebKitURISchemeRequest* request, gpointer backend);

namespace {

void on_local_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& backend = *static_cast<GtkBackend*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const LocalResponse response = backend.host().on_local_request(uri ? uri : "");
  const std::string_view body(reinterpret_cast<const char*>(response.body.data()), response.body.size());
  finish_scheme_request(request, response.status, response.headers, body);
}

}  // namespace

// Both schemes are secure (https pages may reach them without mixed-content
// blocking) and CORS-enabled (fetches carry the engine's Origin header and
// obey the answer's Access-Control-Allow-Origin).
void register_schemes(WebKitWebContext* context, GtkBackend& backend) {
  const std::string local(kSchemeName);
  webkit_web_context_register_uri_scheme(context, local.c_str(), on_local_request, &backend, nullptr);
  webkit_web_context_register_uri_scheme(context, kChannelScheme, on_channel_request, &backend, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {local.c_str(), kChannelScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

}  // namespace kerangka::gtk
