#pragma once

#include <string_view>

// Names that page script and the native side share; the page-side library uses the same.
namespace kovel::bridge::names {

inline constexpr std::string_view kCallbackHeader = "Kovel-Callback";
inline constexpr std::string_view kErrorHeader = "Kovel-Error";
inline constexpr std::string_view kInvokeKeyHeader = "Kovel-Invoke-Key";
inline constexpr std::string_view kResponseHeader = "Kovel-Response";
inline constexpr std::string_view kChannelIdHeader = "Kovel-Channel-Id";
inline constexpr std::string_view kInvokeKeyField = "__KOVEL_INVOKE_KEY__";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__KOVEL_CHANNEL__|fetch";
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
inline constexpr std::string_view kIpcScheme = "ipc";
// The scheme that serves the program's own pages.
inline constexpr std::string_view kAssetScheme = "kovel";
inline constexpr std::string_view kListenersObject = "__internal_unstable_listeners_object_id__";
inline constexpr std::string_view kListenersFunction = "__internal_unstable_listeners_function_id__";

} // namespace kovel::bridge::names
