#include <cstring>
#include <string>
#include <vector>

#include "gtk_backend.hpp"
#include "user_folders.hpp"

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
// after the identifier, $XDG_DATA_HOME/<identifier> and
// $XDG_CACHE_HOME/<identifier>, which only the user may enter (see
// user_folders.hpp). Without an absolute home folder there is nowhere safe
// to keep them, and the window is not made.
Result<GObjectPtr<WebKitWebContext>> make_web_context(const std::string& identifier) {
  const auto data_base = user_base_dir("XDG_DATA_HOME", ".local/share");
  const auto cache_base = user_base_dir("XDG_CACHE_HOME", ".cache");
  if (!data_base || !cache_base) {
    return make_error(ErrorKind::Runtime,
                      "the web view's data folders could not be set up: no absolute home folder "
                      "(HOME and the password database name none)");
  }
  auto data_dir = private_folder(*data_base, identifier);
  if (!data_dir) return make_error(ErrorKind::Runtime, "the web view's data folder: " + data_dir.error().message);
  auto cache_dir = private_folder(*cache_base, identifier);
  if (!cache_dir) return make_error(ErrorKind::Runtime, "the web view's cache folder: " + cache_dir.error().message);
  // Made here with mode 0600: the engine would create it per the umask.
  constexpr const char* kCookieFile = "cookies.sqlite";
  if (auto cookies = private_file(*data_dir, kCookieFile); !cookies) {
    return make_error(ErrorKind::Runtime, "the web view's cookie file: " + cookies.error().message);
  }

  g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new(
      "base-data-directory", data_dir->c_str(), "base-cache-directory", cache_dir->c_str(), nullptr);
  if (!data) return make_error(ErrorKind::Runtime, "the web view's data folders could not be set up");
  auto context = adopt(webkit_web_context_new_with_website_data_manager(data));
  if (!context) return make_error(kerangka::ErrorKind::Runtime, "the web view's context could not be created");
  // Cookies are kept in memory only unless told where to live.
  g_autofree gchar* cookie_file = g_build_filename(data_dir->c_str(), kCookieFile, nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data), cookie_file,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  if (auto language = preferred_language(); !language.empty()) {
    const gchar* languages[] = {language.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(context.get(), languages);
  }
  return context;
}

}  // namespace kerangka::gtk
