#pragma once
// The page-side half of the page-message channel.
#include <string>

namespace kerangka::win32 {

// Defines the channel function in every document before any page script
// runs: it POSTs the message text to the channel host and resolves with the
// reply parsed as JSON.
const std::string& channel_script();

}  // namespace kerangka::win32
