/*
 * Turns a host's environment options object into an ordered list of log fields. read_options walks
 * the options interfaces from the first to the eighth, asking the object for each later version
 * through QueryInterface and reading that version's properties only when it answers. The generic
 * read helper formats the result of one getter, and read_schemes expands the version-four scheme
 * registrations into several fields per scheme. Strings and arrays the getters hand out are freed
 * here once converted.
 */
#include "options.hpp"

#include <wrl/client.h>

#include <type_traits>

#include "text.hpp"
#include "webview2_uuidof.hpp"

namespace fake_webview2 {

namespace {

using Microsoft::WRL::ComPtr;

// Asks `object` for `Interface`. On any failure the empty ComPtr tests false, so callers skip that
// version's properties. On success `found` holds the reference QueryInterface added and releases
// it when it goes.
template <class Interface>
ComPtr<Interface> as(IUnknown* object) {
  ComPtr<Interface> found;
  if (FAILED(object->QueryInterface(__uuidof(Interface), reinterpret_cast<void**>(found.GetAddressOf())))) {
    return nullptr;
  }
  return found;
}

// Reads one property with `getter` into `fields`.
template <class Object, class Value>
void read(Fields& fields, const char* name, Object* object, HRESULT (STDMETHODCALLTYPE Object::*getter)(Value*)) {
  // Zero-initialised so the value is defined even if a getter fails without writing it.
  Value value{};
  const HRESULT hr = (object->*getter)(&value);
  if (FAILED(hr)) {
    fields.emplace_back(std::string(name) + ".error", hresult(hr));
  } else if constexpr (std::is_same_v<Value, LPWSTR>) {
    // A string getter may hand out null, which is recorded as the field with no value so it stays
    // distinct from an empty string. A non-null string was allocated for the caller, hence the
    // CoTaskMemFree after conversion.
    if (value == nullptr) {
      fields.emplace_back(name, std::nullopt);
    } else {
      fields.emplace_back(name, utf8(value));
      ::CoTaskMemFree(value);
    }
  } else {
    // BOOL and enum properties are written as their integer: TRUE gives "1", and an enum member
    // with value 2 gives "2".
    fields.emplace_back(name, std::to_string(static_cast<long long>(value)));
  }
}

// Emits the registration count first, then each registration's name, its two flags and, when its
// origins can be read, one AllowedOrigins field. Two registrations therefore give
// CustomSchemeRegistrations=2 followed by two groups of fields in array order.
void read_schemes(Fields& fields, ICoreWebView2EnvironmentOptions4* options) {
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
  const HRESULT hr = options->GetCustomSchemeRegistrations(&count, &schemes);
  if (FAILED(hr)) {
    fields.emplace_back("CustomSchemeRegistrations.error", hresult(hr));
    return;
  }
  // The count is logged as reported even if the array pointer came back null, in which case the
  // loop reads nothing.
  fields.emplace_back("CustomSchemeRegistrations", std::to_string(count));
  for (UINT32 i = 0; i < count && schemes != nullptr; ++i) {
    ICoreWebView2CustomSchemeRegistration* scheme = schemes[i];
    // A null slot is skipped without a Release, since it holds no reference to drop.
    if (scheme == nullptr) continue;
    read(fields, "CustomScheme", scheme, &ICoreWebView2CustomSchemeRegistration::get_SchemeName);
    read(fields, "TreatAsSecure", scheme, &ICoreWebView2CustomSchemeRegistration::get_TreatAsSecure);
    read(fields, "HasAuthorityComponent", scheme, &ICoreWebView2CustomSchemeRegistration::get_HasAuthorityComponent);
    UINT32 origin_count = 0;
    LPWSTR* origins = nullptr;
    // If the origins cannot be read, no AllowedOrigins field is written; with zero origins the
    // field is written with an empty value.
    if (SUCCEEDED(scheme->GetAllowedOrigins(&origin_count, &origins))) {
      std::string joined;
      for (UINT32 j = 0; j < origin_count && origins != nullptr; ++j) {
        joined += (j > 0 ? "," : "") + utf8(origins[j]);
        ::CoTaskMemFree(origins[j]);
      }
      ::CoTaskMemFree(origins);
      fields.emplace_back("AllowedOrigins", joined);
    }
    // Each registration in the array carries a reference for the caller, which is dropped once it
    // has been read.
    scheme->Release();
  }
  ::CoTaskMemFree(schemes);
}

}  // namespace

Fields read_options(ICoreWebView2EnvironmentOptions* options) {
  Fields fields;
  // A null options pointer yields no fields at all rather than an error field.
  if (options == nullptr) return fields;
  using O1 = ICoreWebView2EnvironmentOptions;
  read(fields, "AdditionalBrowserArguments", options, &O1::get_AdditionalBrowserArguments);
  read(fields, "Language", options, &O1::get_Language);
  read(fields, "TargetCompatibleBrowserVersion", options, &O1::get_TargetCompatibleBrowserVersion);
  read(fields, "AllowSingleSignOnUsingOSPrimaryAccount", options, &O1::get_AllowSingleSignOnUsingOSPrimaryAccount);
  // A later version is read only when the object answers it. An object that answers versions 2 and
  // 4 but not 3 therefore gets ExclusiveUserDataFolderAccess and the scheme fields, but no
  // IsCustomCrashReportingEnabled.
  if (auto o = as<ICoreWebView2EnvironmentOptions2>(options)) {
    read(fields, "ExclusiveUserDataFolderAccess", o.Get(),
         &ICoreWebView2EnvironmentOptions2::get_ExclusiveUserDataFolderAccess);
  }
  if (auto o = as<ICoreWebView2EnvironmentOptions3>(options)) {
    read(fields, "IsCustomCrashReportingEnabled", o.Get(),
         &ICoreWebView2EnvironmentOptions3::get_IsCustomCrashReportingEnabled);
  }
  if (auto o = as<ICoreWebView2EnvironmentOptions4>(options)) read_schemes(fields, o.Get());
  if (auto o = as<ICoreWebView2EnvironmentOptions5>(options)) {
    read(fields, "EnableTrackingPrevention", o.Get(), &ICoreWebView2EnvironmentOptions5::get_EnableTrackingPrevention);
  }
  if (auto o = as<ICoreWebView2EnvironmentOptions6>(options)) {
    read(fields, "AreBrowserExtensionsEnabled", o.Get(),
         &ICoreWebView2EnvironmentOptions6::get_AreBrowserExtensionsEnabled);
  }
  if (auto o = as<ICoreWebView2EnvironmentOptions7>(options)) {
    read(fields, "ChannelSearchKind", o.Get(), &ICoreWebView2EnvironmentOptions7::get_ChannelSearchKind);
    read(fields, "ReleaseChannels", o.Get(), &ICoreWebView2EnvironmentOptions7::get_ReleaseChannels);
  }
  if (auto o = as<ICoreWebView2EnvironmentOptions8>(options)) {
    read(fields, "ScrollBarStyle", o.Get(), &ICoreWebView2EnvironmentOptions8::get_ScrollBarStyle);
  }
  return fields;
}

}  // namespace fake_webview2
