#include "download_name.hpp"

namespace kerangka::detail {

std::string plain_file_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? suggested : suggested.substr(slash + 1));
  std::string clean;
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean.push_back(c);
  }
  if (clean.empty() || clean == "." || clean == "..") return "download";
  return clean;
}

std::string unique_file_path(std::string_view folder, std::string_view name,
                             const std::function<bool(const std::string&)>& exists) {
  std::string base(folder);
  if (!base.empty() && base.back() != '/') base.push_back('/');
  std::string first = base + std::string(name);
  if (!exists(first)) return first;
  const auto dot = name.find_last_of('.');
  const bool has_ext = dot != std::string_view::npos && dot > 0;
  const std::string stem(has_ext ? name.substr(0, dot) : name);
  const std::string ext(has_ext ? name.substr(dot) : std::string_view());
  for (unsigned n = 1;; ++n) {
    std::string candidate = base + stem + " (" + std::to_string(n) + ")" + ext;
    if (!exists(candidate)) return candidate;
  }
}

}  // namespace kerangka::detail
