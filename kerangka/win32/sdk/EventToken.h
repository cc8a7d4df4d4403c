#pragma once
// The one declaration the WebView2 SDK's header takes from the Windows SDK
// that mingw-w64 does not ship: the token of an event registration (a 64-bit
// value, as the Windows Runtime defines it). WebView2.h includes it by this
// name.
typedef struct EventRegistrationToken {
  __int64 value;
} EventRegistrationToken;
