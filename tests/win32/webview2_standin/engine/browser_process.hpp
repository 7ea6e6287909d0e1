#pragma once

// The engine's browser process: a Chromium that this library starts for an environment, headless, with
// its DevTools endpoint on a loopback port of its choosing. It ends when this process does, whichever
// way this process ends.

#include <string>
#include <windows.h>

namespace kovel::standin::engine {

// The environment variable that names the Chromium executable (a Unix path); without it the stand-in
// plays scenarios instead.
inline constexpr wchar_t kEngineVariable[] = L"KOVEL_STANDIN_CHROMIUM";

struct BrowserLaunch {
    std::wstring executable;       // Unix path of the Chromium binary
    std::wstring user_data_folder; // Windows path; made if missing
    std::wstring arguments;        // the environment's additional browser arguments, as one command line
    std::string language;          // the environment's language ("de-CH"), or empty
};

struct BrowserEndpoint {
    int port = 0;
    std::string path; // "/devtools/browser/<id>"
};

// A Windows path as the Unix path it stands for (Wine's own mapping); empty when there is none.
std::string unix_path(const std::wstring& windows_path);

// Starts the browser and waits for its endpoint; `error` says why when it returns false.
bool start_browser(const BrowserLaunch& launch, BrowserEndpoint& endpoint, std::string& error);

} // namespace kovel::standin::engine
