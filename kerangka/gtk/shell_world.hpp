#pragma once
// The shell's own script world. Its scripts see the page's document and
// events but none of the page's script objects, and only they can post to the
// message handlers registered there: a page can neither tamper with them nor
// speak in their name.
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace kerangka::gtk {

inline constexpr const char* kShellWorld = "kerangka-shell";

// Runs `source` at the start of every document, in every frame, in the
// shell's world.
inline void add_shell_world_script(WebKitUserContentManager* content, const char* source) {
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kShellWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
}

// A string property of a message's object, cut to `limit` bytes; empty when
// it is missing or not a string.
inline std::string message_string(JSCValue* message, const char* name, std::size_t limit = 4096) {
  if (!message || !jsc_value_is_object(message)) return {};
  g_autoptr(JSCValue) value = jsc_value_object_get_property(message, name);
  if (!value || !jsc_value_is_string(value)) return {};
  g_autofree gchar* text = jsc_value_to_string(value);
  std::string result = text ? text : "";
  if (result.size() > limit) result.resize(limit);
  return result;
}

inline bool message_flag(JSCValue* message, const char* name) {
  if (!message || !jsc_value_is_object(message)) return false;
  g_autoptr(JSCValue) value = jsc_value_object_get_property(message, name);
  return value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
}

}  // namespace kerangka::gtk
