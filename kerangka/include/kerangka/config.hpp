#pragma once
// The shell's configuration record. Every value is fixed when the program is
// built; the program fills it in context/app_config.cpp.
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace kerangka {

struct WindowConfig {
  std::string label;
};

struct TrayIconConfig {
  std::string id;
};

struct CspPolicy {
  std::map<std::string, std::vector<std::string>> directives;
};

// "on", "off" or a list of directives that may be modified.
struct CspModification {
  enum class Mode { On, Off, List } mode = Mode::On;
  std::vector<std::string> directives;
};

struct AssetProtocolScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct IsolationConfig {
  enum class Kind { Plain, Isolated } kind = Kind::Plain;
  std::string dir;  // only for Isolated
};

// The front end is an address (dev server), a folder, or a list of files.
struct FrontendDist {
  enum class Kind { Url, Directory, Files } kind = Kind::Directory;
  std::string value;               // the address or the folder
  std::vector<std::string> files;  // for Files
};

struct WebviewInstallMode {
  enum class Kind { DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime, Skip } kind =
      Kind::DownloadBootstrapper;
  bool silent = true;
  std::string fixed_runtime_path;  // only for FixedRuntime
};

struct AppConfig {
  // Identity
  std::optional<std::string> product_name;
  std::optional<std::string> executable_name;
  std::optional<std::string> version;
  std::string identifier;

  // Windows and page scripts
  std::vector<WindowConfig> windows;
  std::optional<TrayIconConfig> tray_icon;
  bool global_script_interface = false;

  // Security
  std::optional<CspPolicy> csp;
  std::optional<CspPolicy> dev_csp;
  bool freeze_prototype = false;
  CspModification asset_csp_modification;
  bool asset_protocol_enabled = false;
  AssetProtocolScope asset_protocol_scope;
  IsolationConfig isolation;
  std::vector<nlohmann::json> capabilities;
  std::optional<std::vector<std::pair<std::string, std::string>>> security_headers;

  // Front end
  FrontendDist frontend_dir;

  // Packaging
  bool bundle_active = false;
  std::vector<std::string> icon_files;
  WebviewInstallMode webview_install_mode;

  // Module settings
  std::map<std::string, nlohmann::json> module_settings;
};

}  // namespace kerangka
