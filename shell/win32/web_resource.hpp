#pragma once

// Requests of the web view to the program's own hosts, as the scheme handlers take them, and their answers
// as the web view takes them.

#include "common/http_message.hpp"
#include "common/result.hpp"
#include "shell/win32/com.hpp"

#include <WebView2.h>

namespace kovel::shell::win32 {

// Method, address, headers and body (at most kMaxSchemeRequestBody bytes; past that, or when the body
// cannot be read, body_error says why and the body is empty).
HttpRequest read_web_resource_request(ICoreWebView2WebResourceRequest* request);

// The answer as a response object of `environment`.
Result<ComPtr<ICoreWebView2WebResourceResponse>>
make_web_resource_response(ICoreWebView2Environment* environment, const HttpResponse& response);

} // namespace kovel::shell::win32
