#pragma once

// The requests that the stand-in's page makes to the host's filtered addresses, and the host's answers.

#include "com_object.hpp"
#include "transcript_line.hpp"

#include <functional>
#include <optional>

namespace kovel::standin {

// A request of the page to an address that a filter names.
struct ResourceRequest {
    std::wstring uri, method;
    std::wstring headers; // "Name: value" lines joined by "\r\n"
    std::optional<std::string> body;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
};

// The host's answer, as the runtime hands it to the page.
struct ResourceResponse {
    int status = 200;
    std::wstring reason, headers;
    std::string body;
};

// Gets the host's answer, or null when the host left the request to the network.
using ResourceAnswer = std::function<void(const ResourceResponse* response)>;

// A response made by the environment's CreateWebResourceResponse; `headers` are "Name: value" lines
// joined by "\r\n".
ICoreWebView2WebResourceResponse* make_response(IStream* content, int status, LPCWSTR reason,
                                                LPCWSTR headers);

// The request that the step "request method=… uri=… headers=… body=… context=…" describes; a document
// GET without a body unless the step says otherwise.
ResourceRequest request_of_step(const TranscriptLine& step);

// Raises one request to `invoke_handlers`. Once the handlers have returned, or when the deferral one took
// completes, the host's answer goes to the transcript ("response uri=… status=… reason=… headers=…
// body=…", or "unanswered uri=…") and to `answered`.
void raise_resource_request(
    const ResourceRequest& request,
    const std::function<void(ICoreWebView2WebResourceRequestedEventArgs*)>& invoke_handlers,
    ResourceAnswer answered = {});

} // namespace kovel::standin
