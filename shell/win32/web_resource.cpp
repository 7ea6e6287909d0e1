/*
 * Translates between the web view's COM requests and responses and the plain HTTP messages that
 * the scheme handlers use. A request is copied out whole, so that the handler needs no COM object;
 * a response is built from a memory stream, a status line and one block of header text. A bad
 * request body travels on as a message inside the request, while a failure to build a response is
 * returned as an error.
 */
#include "shell/win32/web_resource.hpp"

#include "platform/error.hpp"
#include "platform/win32/strings.hpp"
#include "shell/backend.hpp"

#include <shlwapi.h>

namespace kovel::shell::win32 {
namespace {

// Appends the body to `out` and returns nothing on success, or the reason on failure. After a
// failure `out` may hold the bytes read so far, which the caller clears.
std::optional<std::string> read_body(IStream* body, std::vector<std::uint8_t>& out) {
    std::uint8_t buffer[65536];
    for (;;) {
        ULONG read = 0;
        const HRESULT result = body->Read(buffer, sizeof buffer, &read);
        if (FAILED(result))
            return "could not read the request body: " +
                   platform::os_error(static_cast<std::uint32_t>(result)).message;
        if (read == 0)
            return std::nullopt;
        // Tested before the piece is added, so `out` does not grow past the limit; a body of
        // exactly the limit is accepted.
        if (out.size() + read > kMaxSchemeRequestBody)
            return "the request body is larger than " + std::to_string(kMaxSchemeRequestBody) + " bytes";
        out.insert(out.end(), buffer, buffer + read);
        // S_FALSE says that fewer bytes came than were asked for, which is the end of the stream;
        // the piece that came with it has been kept above.
        if (result == S_FALSE)
            return std::nullopt;
    }
}

// The reason phrase that goes with a status the handlers answer with.
const wchar_t* reason_phrase(int status) {
    switch (status) {
    case 200:
        return L"OK";
    case 204:
        return L"No Content";
    case 400:
        return L"Bad Request";
    case 403:
        return L"Forbidden";
    case 404:
        return L"Not Found";
    case 405:
        return L"Method Not Allowed";
    case 500:
        return L"Internal Server Error";
    // Another status still goes out with its number, just without a phrase.
    default:
        return L"";
    }
}

} // namespace

HttpRequest read_web_resource_request(ICoreWebView2WebResourceRequest* request) {
    HttpRequest out;
    LPWSTR text = nullptr;
    // take_string also frees the text, so each string the request gives out is released once.
    out.method = SUCCEEDED(request->get_Method(&text)) ? take_string(text) : "GET";
    text = nullptr;
    if (SUCCEEDED(request->get_Uri(&text)))
        out.uri = take_string(text);
    ComPtr<ICoreWebView2HttpRequestHeaders> headers;
    ComPtr<ICoreWebView2HttpHeadersCollectionIterator> header;
    if (SUCCEEDED(request->get_Headers(headers.ReleaseAndGetAddressOf())) && headers &&
        SUCCEEDED(headers->GetIterator(header.ReleaseAndGetAddressOf())) && header) {
        BOOL more = FALSE;
        // The loop ends on a failed call as well as after the last header, so a broken iterator
        // cannot keep it turning.
        while (SUCCEEDED(header->get_HasCurrentHeader(&more)) && more) {
            LPWSTR name = nullptr, value = nullptr;
            if (SUCCEEDED(header->GetCurrentHeader(&name, &value))) {
                std::string name_text = take_string(name);
                out.headers.emplace_back(std::move(name_text), take_string(value));
            }
            if (FAILED(header->MoveNext(&more)) || !more)
                break;
        }
    }
    ComPtr<IStream> body;
    if (SUCCEEDED(request->get_Content(body.ReleaseAndGetAddressOf())) && body) {
        // A body that cannot be read whole is not handed on in part: the handler answers with the reason.
        out.body_error = read_body(body.Get(), out.body);
        if (out.body_error)
            out.body.clear();
    }
    return out;
}

Result<ComPtr<ICoreWebView2WebResourceResponse>>
make_web_resource_response(ICoreWebView2Environment* environment, const HttpResponse& response) {
    ComPtr<IStream> body;
    // An empty body leaves the stream null, which the web view takes as an answer without content.
    if (!response.body.empty()) {
        // The stream holds a copy of the bytes, so the response may go away before the web view
        // has read it.
        body.Attach(::SHCreateMemStream(response.body.data(), static_cast<UINT>(response.body.size())));
        if (!body)
            return make_error("could not hold the answer of " + std::to_string(response.body.size()) +
                              " bytes");
    }
    std::wstring headers;
    // The separator goes between headers and not after the last: two of them give "A: 1\r\nB: 2".
    for (const auto& [name, value] : response.headers) {
        if (!headers.empty())
            headers += L"\r\n";
        headers += platform::win32::to_utf16(name + ": " + value);
    }
    ComPtr<ICoreWebView2WebResourceResponse> answer;
    const HRESULT result =
        environment->CreateWebResourceResponse(body.Get(), response.status, reason_phrase(response.status),
                                               headers.c_str(), answer.ReleaseAndGetAddressOf());
    if (FAILED(result) || !answer)
        return make_error("could not make the answer: " +
                          platform::os_error(static_cast<std::uint32_t>(result)).message);
    return answer;
}

} // namespace kovel::shell::win32
