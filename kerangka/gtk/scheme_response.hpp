#pragma once
// Answers a custom-scheme request of the web view with a status, headers
// and a body.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

namespace kerangka::gtk {

void finish_scheme_request(WebKitURISchemeRequest* request, int status,
                           const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body);

// Ends a request without an answer the page can read (the page's fetch
// fails).
void fail_scheme_request(WebKitURISchemeRequest* request, const char* why);

}  // namespace kerangka::gtk
