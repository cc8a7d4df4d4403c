#pragma once
// The two hosts the engine answers itself in every web view: the local
// origin, whose requests the shell serves from its assets, and the page
// channel, which carries page messages. No request to either ever reaches
// the network, where a local peer could answer in their name.
#include <string_view>

namespace kerangka::win32 {

inline constexpr std::string_view kLocalOrigin = "http://kerangka.localhost";
inline constexpr std::string_view kChannelUrl = "http://kerangka-ipc.localhost/";

// Every request to either host, on any scheme and port, is handed to the
// engine (the patterns may catch other hosts that only begin alike; those
// are passed over).
inline constexpr const wchar_t* kRequestFilters[] = {
    L"http://kerangka.localhost*",
    L"https://kerangka.localhost*",
    L"http://kerangka-ipc.localhost*",
    L"https://kerangka-ipc.localhost*",
};

enum class RequestTarget {
  LocalOrigin,  // http://kerangka.localhost/..., served from the assets
  PageChannel,  // http://kerangka-ipc.localhost/, a page message
  Refused,      // one of the two hosts in any other form: answered with a refusal
  Elsewhere,    // not the engine's: the request goes on as the runtime makes it
};

RequestTarget request_target(std::string_view uri);

}  // namespace kerangka::win32
