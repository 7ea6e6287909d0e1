#pragma once

// The arguments of the page's events that the stand-in raises, besides its resource requests: the host
// reads them and, for some, answers in them (a navigation cancelled, a new window handled).

#include "com_object.hpp"

#include <vector>

namespace kovel::standin {

// What the page posted: `json` is the message as JSON, as the runtime serialises it.
struct WebMessageArgs : Object<WebMessageArgs, ICoreWebView2WebMessageReceivedEventArgs> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2WebMessageReceivedEventArgs};
    static const Table table;
    std::wstring source, json;
};

// A posted text as the runtime serialises it.
std::wstring json_string(const std::wstring& text);

struct NewWindowArgs : Object<NewWindowArgs, ICoreWebView2NewWindowRequestedEventArgs> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2NewWindowRequestedEventArgs};
    static const Table table;
    std::wstring uri;
    BOOL user_initiated = TRUE;
    BOOL handled = FALSE;
};

struct NavigationStartingArgs : Object<NavigationStartingArgs, ICoreWebView2NavigationStartingEventArgs> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2NavigationStartingEventArgs};
    static const Table table;
    std::wstring uri;
    UINT64 navigation = 0;
    BOOL cancelled = FALSE;
};

struct NavigationCompletedArgs : Object<NavigationCompletedArgs, ICoreWebView2NavigationCompletedEventArgs> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2NavigationCompletedEventArgs};
    static const Table table;
    UINT64 navigation = 0;
    BOOL success = TRUE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
};

struct ContentLoadingArgs : Object<ContentLoadingArgs, ICoreWebView2ContentLoadingEventArgs> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2ContentLoadingEventArgs};
    static const Table table;
    UINT64 navigation = 0;
};

// A download as the host follows it: its state, and a StateChanged event when it ends.
struct DownloadOperation : Object<DownloadOperation, ICoreWebView2DownloadOperation> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2DownloadOperation};
    static const Table table;
    std::wstring uri, result_path;
    COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    std::vector<std::pair<INT64, Ref<ICoreWebView2StateChangedEventHandler>>> handlers;
    INT64 next_token = 1;
    void change(COREWEBVIEW2_DOWNLOAD_STATE now);
};

struct DownloadStartingArgs : Object<DownloadStartingArgs, ICoreWebView2DownloadStartingEventArgs> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2DownloadStartingEventArgs};
    static const Table table;
    Ref<ICoreWebView2DownloadOperation> operation;
    std::wstring result_path;
    BOOL cancelled = FALSE, handled = FALSE;
};

struct ProcessFailedArgs : Object<ProcessFailedArgs, ICoreWebView2ProcessFailedEventArgs> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2ProcessFailedEventArgs};
    static const Table table;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
};

} // namespace kovel::standin
