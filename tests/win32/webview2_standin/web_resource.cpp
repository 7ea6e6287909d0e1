/*
 * Carries a resource request of the page to the host's handlers and the answer back.
 * raise_resource_request() wraps the request in COM objects and calls the handlers, which may set
 * a response built by make_response(). The answer is passed on as soon as the handlers return, or,
 * if one of them took a deferral, when that deferral is completed. Either way pass_answer_on()
 * reads the response out, writes it to the transcript and then calls the callback.
 */
#include "web_resource.hpp"

#include "runtime.hpp"

#include <optional>
#include <shlwapi.h>
#include <vector>

namespace kovel::standin {
namespace {

using Headers = std::vector<std::pair<std::wstring, std::wstring>>;

// Ignores case, as HTTP header names do. A null name equals nothing, so a lookup with one finds no
// header.
bool same_name(const std::wstring& a, LPCWSTR b) {
    return b && ::_wcsicmp(a.c_str(), b) == 0;
}

// "Name: value" lines joined by "\r\n".
Headers parse_headers(const std::wstring& text) {
    // Keeps the order and any repeated names. A bare "\n" also ends a line, and a line without a
    // colon is dropped.
    Headers headers;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        // A header without a value makes the search return npos, which the minimum turns into the
        // line's length, so substr gives an empty value instead of throwing. For "X:" the value
        // starts at 2, the end of the line; for "A: 1" it starts at 3.
        if (const size_t colon = line.find(L':'); colon != std::wstring::npos)
            headers.emplace_back(line.substr(0, colon),
                                 line.substr(std::min(line.find_first_not_of(L' ', colon + 1), line.size())));
        // For the last line, end is the text's size, so start moves past it and the loop stops.
        start = end + 1;
    }
    return headers;
}

// Owns its copy of the headers, so it stays usable after the request it came from is gone. The
// position runs from 0 to the number of headers, where the last value means past the end.
struct HeaderIterator : Object<HeaderIterator, ICoreWebView2HttpHeadersCollectionIterator> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2HttpHeadersCollectionIterator};
    static const Table table;
    explicit HeaderIterator(Headers listed) : headers(std::move(listed)) {}
    Headers headers;
    size_t position = 0;
};

const HeaderIterator::Table HeaderIterator::table = filled([](Table& table) {
    table.GetCurrentHeader = [](auto* self, LPWSTR* name, LPWSTR* value) -> HRESULT {
        const auto& iterator = *of(self);
        // An empty list is past its end from the start. Name and value are left unwritten in this
        // case.
        if (iterator.position >= iterator.headers.size())
            return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
        *name = co_text(iterator.headers[iterator.position].first);
        *value = co_text(iterator.headers[iterator.position].second);
        return S_OK;
    };
    table.get_HasCurrentHeader = [](auto* self, BOOL* has_current) -> HRESULT {
        *has_current = of(self)->position < of(self)->headers.size();
        return S_OK;
    };
    // Stops at the end, so further calls keep answering FALSE. With two headers the first call
    // moves to 1 and answers TRUE, the second moves to 2 and answers FALSE.
    table.MoveNext = [](auto* self, BOOL* has_next) -> HRESULT {
        auto& iterator = *of(self);
        if (iterator.position < iterator.headers.size())
            ++iterator.position;
        *has_next = iterator.position < iterator.headers.size();
        return S_OK;
    };
});

struct RequestHeaders : Object<RequestHeaders, ICoreWebView2HttpRequestHeaders> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2HttpRequestHeaders};
    static const Table table;
    explicit RequestHeaders(Headers listed) : headers(std::move(listed)) {}
    Headers headers;

    // Collects every match in the original order; GetHeader, GetHeaders and Contains all rest on
    // it and so agree on what counts as the same name.
    Headers named(LPCWSTR name) const {
        Headers found;
        for (const auto& header : headers)
            if (same_name(header.first, name))
                found.push_back(header);
        return found;
    }
};

const RequestHeaders::Table RequestHeaders::table = filled([](Table& table) {
    table.GetHeader = [](auto* self, LPCWSTR name, LPWSTR* value) -> HRESULT {
        // With a repeated name the first one wins; GetHeaders gives the rest.
        const Headers found = of(self)->named(name);
        if (found.empty())
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        *value = co_text(found.front().second);
        return S_OK;
    };
    // An absent name is no error here, unlike in GetHeader: the host gets an iterator that is
    // already at its end.
    table.GetHeaders = [](auto* self, LPCWSTR name,
                          ICoreWebView2HttpHeadersCollectionIterator** iterator) -> HRESULT {
        *iterator = (new HeaderIterator(of(self)->named(name)))->get();
        return S_OK;
    };
    table.Contains = [](auto* self, LPCWSTR name, BOOL* contains) -> HRESULT {
        *contains = !of(self)->named(name).empty();
        return S_OK;
    };
    table.GetIterator = [](auto* self, ICoreWebView2HttpHeadersCollectionIterator** iterator) -> HRESULT {
        *iterator = (new HeaderIterator(of(self)->headers))->get();
        return S_OK;
    };
});

struct Request : Object<Request, ICoreWebView2WebResourceRequest> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2WebResourceRequest};
    static const Table table;
    std::wstring uri, method;
    // Unset means no body at all, which differs from a body that is present but empty.
    std::optional<std::string> body;
    Ref<ICoreWebView2HttpRequestHeaders> headers;
};

const Request::Table Request::table = filled([](Table& table) {
    table.get_Uri = [](auto* self, LPWSTR* uri) -> HRESULT {
        *uri = co_text(of(self)->uri);
        return S_OK;
    };
    table.get_Method = [](auto* self, LPWSTR* method) -> HRESULT {
        *method = co_text(of(self)->method);
        return S_OK;
    };
    // A request without a body has no stream, as a GET has none in the runtime.
    table.get_Content = [](auto* self, IStream** content) -> HRESULT {
        // Each call makes a new stream over its own copy of the bytes, so one reader does not move
        // another's position.
        const auto& body = of(self)->body;
        *content = body ? ::SHCreateMemStream(reinterpret_cast<const BYTE*>(body->data()),
                                              static_cast<UINT>(body->size()))
                        : nullptr;
        // A null stream is a failure only if there was a body to put in it.
        return body && !*content ? E_OUTOFMEMORY : S_OK;
    };
    table.get_Headers = [](auto* self, ICoreWebView2HttpRequestHeaders** headers) -> HRESULT {
        *headers = of(self)->headers.share();
        return S_OK;
    };
});

struct Response : Object<Response, ICoreWebView2WebResourceResponse> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2WebResourceResponse};
    static const Table table;
    Ref<IStream> content;
    int status = 200;
    std::wstring reason, headers;
};

const Response::Table Response::table = filled([](Table& table) {
    table.get_Content = [](auto* self, IStream** content) -> HRESULT {
        *content = of(self)->content.share();
        return S_OK;
    };
    table.put_Content = [](auto* self, IStream* content) -> HRESULT {
        of(self)->content = Ref<IStream>(content);
        return S_OK;
    };
    table.get_StatusCode = [](auto* self, int* status) -> HRESULT {
        *status = of(self)->status;
        return S_OK;
    };
    table.put_StatusCode = [](auto* self, int status) -> HRESULT {
        of(self)->status = status;
        return S_OK;
    };
    table.get_ReasonPhrase = [](auto* self, LPWSTR* reason) -> HRESULT {
        *reason = co_text(of(self)->reason);
        return S_OK;
    };
    table.put_ReasonPhrase = [](auto* self, LPCWSTR reason) -> HRESULT {
        // Null is turned into an empty text, since a wstring cannot be assigned from a null
        // pointer.
        of(self)->reason = reason ? reason : L"";
        return S_OK;
    };
});

// The rest of a stream, from where it stands.
std::string read_rest(IStream* stream) {
    // Reading moves the stream to its end and does not rewind it. A null stream gives an empty
    // body, and a failing read ends the loop with what has been collected so far.
    std::string content;
    char buffer[16384];
    ULONG read = 0;
    while (stream && SUCCEEDED(stream->lpVtbl->Read(stream, buffer, sizeof buffer, &read)) && read > 0)
        content.append(buffer, read);
    return content;
}

struct RequestedArgs : Object<RequestedArgs, ICoreWebView2WebResourceRequestedEventArgs> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2WebResourceRequestedEventArgs};
    static const Table table;
    Ref<ICoreWebView2WebResourceRequest> request;
    std::string uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    Ref<ICoreWebView2WebResourceResponse> response;
    ResourceAnswer answered;
    bool deferred = false;

    // Ends the request's round trip, called from raise_resource_request() or from a deferral's
    // Complete. Without a response the callback gets null, which is how it tells no answer from an
    // empty one.
    void pass_answer_on() const {
        if (!response) {
            record(TranscriptLine("unanswered").with("uri", uri));
            if (answered)
                answered(nullptr);
            return;
        }
        // Looks straight into the object behind the interface, so the response has to be one of
        // this file's own, as make_response() returns.
        const Response& answer = *Response::of(response.get());
        // Lives only until this method returns, so a callback that needs the answer later must
        // copy it.
        const ResourceResponse read{answer.status, answer.reason, answer.headers,
                                    read_rest(answer.content.get())};
        // Written before the callback runs, so this line precedes whatever the callback records.
        record(TranscriptLine("response")
                   .with("uri", uri)
                   .with("status", read.status)
                   .with("reason", utf8(read.reason))
                   .with("headers", utf8(read.headers))
                   .with("body", read.body));
        if (answered)
            answered(&read);
    }
};

// Its reference keeps the arguments alive after raise_resource_request() has returned and let go
// of its own, so the host can complete it at a later time.
struct Deferral : Object<Deferral, ICoreWebView2Deferral> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2Deferral};
    static const Table table;
    explicit Deferral(RequestedArgs& deferred) : args(deferred.ref()) {}
    Ref<ICoreWebView2WebResourceRequestedEventArgs> args;
    bool completed = false;
};

const Deferral::Table Deferral::table = filled([](Table& table) {
    table.Complete = [](auto* self) -> HRESULT {
        auto& deferral = *of(self);
        const auto& args = *RequestedArgs::of(deferral.args.get());
        // A repeated Complete is noted in the transcript and refused, so one deferral passes its
        // answer on once. The flag is set before the answer goes out, which also covers a Complete
        // called from within the callback.
        if (deferral.completed) {
            record(TranscriptLine("completed-again").with("uri", args.uri));
            return E_UNEXPECTED;
        }
        deferral.completed = true;
        args.pass_answer_on();
        return S_OK;
    };
});

const RequestedArgs::Table RequestedArgs::table = filled([](Table& table) {
    table.get_Request = [](auto* self, ICoreWebView2WebResourceRequest** request) -> HRESULT {
        *request = of(self)->request.share();
        return S_OK;
    };
    table.get_Response = [](auto* self, ICoreWebView2WebResourceResponse** response) -> HRESULT {
        *response = of(self)->response.share();
        return S_OK;
    };
    // A later response replaces an earlier one, and null takes it back, so the request then counts
    // as unanswered.
    table.put_Response = [](auto* self, ICoreWebView2WebResourceResponse* response) -> HRESULT {
        of(self)->response = Ref<ICoreWebView2WebResourceResponse>(response);
        return S_OK;
    };
    table.GetDeferral = [](auto* self, ICoreWebView2Deferral** deferral) -> HRESULT {
        // Has to be set while the handlers are still running, because raise_resource_request()
        // looks at it right after they return.
        of(self)->deferred = true;
        *deferral = (new Deferral(*of(self)))->get();
        return S_OK;
    };
    table.get_ResourceContext = [](auto* self, COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) -> HRESULT {
        *context = of(self)->context;
        return S_OK;
    };
});

} // namespace

ICoreWebView2WebResourceResponse* make_response(IStream* content, int status, LPCWSTR reason,
                                                LPCWSTR headers) {
    auto* response = new Response;
    // The stream belongs to the caller, so it goes through the plain constructor; adopt() is used
    // elsewhere for objects just created here, whose first reference has no other owner.
    response->content = Ref<IStream>(content);
    response->status = status;
    response->reason = reason ? reason : L"";
    response->headers = headers ? headers : L"";
    return response->get();
}

ResourceRequest request_of_step(const TranscriptLine& step) {
    ResourceRequest request;
    request.uri = utf16(step.value("uri"));
    // Tests for the field, not for an empty value: a step without a method is a GET, while
    // method="" stays empty. The body below follows the same rule, so body="" gives an empty body
    // and leaving it out gives none.
    request.method = utf16(step.field("method") ? step.value("method") : "GET");
    request.headers = utf16(step.value("headers"));
    if (step.field("body"))
        request.body = step.value("body");
    // A missing or non-numeric context falls back to a document.
    request.context = static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(
        step.number("context", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT));
    return request;
}

void raise_resource_request(
    const ResourceRequest& requested,
    const std::function<void(ICoreWebView2WebResourceRequestedEventArgs*)>& invoke_handlers,
    ResourceAnswer answered) {
    auto* request = new Request;
    request->uri = requested.uri;
    request->method = requested.method;
    request->body = requested.body;
    request->headers = Ref<ICoreWebView2HttpRequestHeaders>::adopt(
        (new RequestHeaders(parse_headers(requested.headers)))->get());
    auto* args = new RequestedArgs;
    args->request = Ref<ICoreWebView2WebResourceRequest>::adopt(request->get());
    args->uri = utf8(requested.uri);
    args->context = requested.context;
    args->answered = std::move(answered);
    // Holds the arguments through the handlers and the check after them, whatever references the
    // host takes and releases.
    auto held = Ref<ICoreWebView2WebResourceRequestedEventArgs>::adopt(args->get());
    invoke_handlers(args->get());
    // A handler may complete its deferral before returning. The flag is still set then, so the
    // answer is not passed on a second time here.
    if (!args->deferred)
        args->pass_answer_on();
}

} // namespace kovel::standin
