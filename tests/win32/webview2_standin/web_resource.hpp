#pragma once

// The requests that the stand-in's page makes to the host's filtered addresses, and the host's answers.

#include "com_object.hpp"
#include "transcript_line.hpp"

#include <functional>

namespace kovel::standin {

// A response made by the environment's CreateWebResourceResponse; `headers` are "Name: value" lines
// joined by "\r\n".
ICoreWebView2WebResourceResponse* make_response(IStream* content, int status, LPCWSTR reason,
                                                LPCWSTR headers);

// The resource context of a "request" step: its field "context", else a document.
COREWEBVIEW2_WEB_RESOURCE_CONTEXT requested_context(const TranscriptLine& step);

// Raises one request, as the step "request method=… uri=… headers=… body=… context=…" describes it, to
// `invoke_handlers`. Once the handlers have returned, or when the deferral one took completes, the host's
// answer goes to the transcript: "response uri=… status=… reason=… headers=… body=…", or "unanswered uri=…".
void raise_resource_request(
    const TranscriptLine& step,
    const std::function<void(ICoreWebView2WebResourceRequestedEventArgs*)>& invoke_handlers);

} // namespace kovel::standin
