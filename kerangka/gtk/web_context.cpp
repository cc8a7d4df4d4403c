#include <cstring>
#include <string>
#include <vector>

#include "gtk_backend.hpp"

namespace kerangka::gtk {

namespace {

// The user's locale as a language tag ("id_ID.UTF-8" → "id-ID"); nothing
// for the C and POSIX locales, where the engine keeps its own default.
std::string preferred_language() {
  const gchar* const* names = g_get_language_names();
  for (; names && *names; ++names) {
    std::string name = *names;
    if (name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) continue;
    name = name.substr(0, name.find_first_of(".@"));
    for (char& c : name) {
      if (c == '_') c = '-';
    }
    if (!name.empty()) return name;
  }
  return {};
}

}  // namespace

// Cookies, storage and cache of the service live in per-user folders named
// after the identifier: $XDG_DATA_HOME/<identifier> and
// $XDG_CACHE_HOME/<identifier>.
Result<GObjectPtr<WebKitWebContext>> make_web_context(const std::string& identifier) {
  g_autofree gchar* data_dir = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
  g_autofree gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr);
  g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  if (!data) return make_error(kerangka::ErrorKind::Runtime, "the web view's data folders could not be set up");
  auto context = adopt(webkit_web_context_new_with_website_data_manager(data));
  if (!context) return make_error(kerangka::ErrorKind::Runtime, "the web view's context could not be created");
  // Cookies are kept in memory only unless told where to live.
  g_autofree gchar* cookie_file = g_build_filename(data_dir, "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data), cookie_file,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  if (auto language = preferred_language(); !language.empty()) {
    const gchar* languages[] = {language.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(context.get(), languages);
  }
  return context;
}

}  // namespace kerangka::gtk
