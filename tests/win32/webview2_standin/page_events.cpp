/*
 * Gives the page's event arguments their COM behaviour: a lambda that needs state turns the
 * interface pointer back into its object with of(self), then copies a field out to the host or
 * stores the host's answer. Answers such as a cancelled navigation or a handled window only stay
 * in the object, so they take effect through whoever reads them after the handlers have run. A
 * download also keeps a list of listeners, which change() calls after setting a new state.
 */
#include "page_events.hpp"

#include <nlohmann/json.hpp>

namespace kovel::standin {

// Escapes only quotes, backslashes and characters below 0x20; everything else, non-ASCII included,
// is copied as it stands. For example a"b becomes "a\"b", with the outer quotes part of the
// result.
std::wstring json_string(const std::wstring& text) {
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring json = L"\"";
    for (wchar_t c : text) {
        if (c == L'"' || c == L'\\') {
            json += L'\\';
            json += c;
        } else if (c < 0x20) {
            json += L"\\u00";
            json += kDigits[c >> 4];
            json += kDigits[c & 0xF];
        } else {
            json += c;
        }
    }
    return json + L'"';
}

const WebMessageArgs::Table WebMessageArgs::table = filled([](Table& table) {
    table.get_Source = [](auto* self, LPWSTR* source) -> HRESULT {
        *source = co_text(of(self)->source);
        return S_OK;
    };
    // As in the runtime, only a message that is a string can be read as one.
    table.TryGetWebMessageAsString = [](auto* self, LPWSTR* text) -> HRESULT {
        *text = nullptr;
        // With exceptions turned off, malformed JSON parses to a discarded value, which is not a
        // string either, so it ends in E_INVALIDARG instead of throwing through a COM call. The
        // JSON "hi" gives hi; {"a":1} gives the error and leaves the text null.
        const auto message = nlohmann::json::parse(utf8(of(self)->json), nullptr, false);
        if (!message.is_string())
            return E_INVALIDARG;
        *text = co_text(utf16(message.template get<std::string>()));
        return S_OK;
    };
    // Hands out the JSON unparsed, so a posted text arrives here still in its quotes and escapes.
    table.get_WebMessageAsJson = [](auto* self, LPWSTR* json) -> HRESULT {
        *json = co_text(of(self)->json);
        return S_OK;
    };
});

const NewWindowArgs::Table NewWindowArgs::table = filled([](Table& table) {
    table.get_Uri = [](auto* self, LPWSTR* uri) -> HRESULT {
        *uri = co_text(of(self)->uri);
        return S_OK;
    };
    table.put_Handled = [](auto* self, BOOL handled) -> HRESULT {
        of(self)->handled = handled;
        return S_OK;
    };
    table.get_Handled = [](auto* self, BOOL* handled) -> HRESULT {
        *handled = of(self)->handled;
        return S_OK;
    };
    table.get_IsUserInitiated = [](auto* self, BOOL* user_initiated) -> HRESULT {
        *user_initiated = of(self)->user_initiated;
        return S_OK;
    };
});

const NavigationStartingArgs::Table NavigationStartingArgs::table = filled([](Table& table) {
    table.get_Uri = [](auto* self, LPWSTR* uri) -> HRESULT {
        *uri = co_text(of(self)->uri);
        return S_OK;
    };
    // The object holds nothing about who began the navigation or whether it was redirected, so
    // this answer and the next are constants.
    table.get_IsUserInitiated = [](auto*, BOOL* user_initiated) -> HRESULT {
        *user_initiated = FALSE;
        return S_OK;
    };
    table.get_IsRedirected = [](auto*, BOOL* redirected) -> HRESULT {
        *redirected = FALSE;
        return S_OK;
    };
    table.get_Cancel = [](auto* self, BOOL* cancel) -> HRESULT {
        *cancel = of(self)->cancelled;
        return S_OK;
    };
    // The last write wins: a handler that puts FALSE after another put TRUE leaves the navigation
    // uncancelled.
    table.put_Cancel = [](auto* self, BOOL cancel) -> HRESULT {
        of(self)->cancelled = cancel;
        return S_OK;
    };
    table.get_NavigationId = [](auto* self, UINT64* navigation) -> HRESULT {
        *navigation = of(self)->navigation;
        return S_OK;
    };
});

const NavigationCompletedArgs::Table NavigationCompletedArgs::table = filled([](Table& table) {
    table.get_IsSuccess = [](auto* self, BOOL* success) -> HRESULT {
        *success = of(self)->success;
        return S_OK;
    };
    // Status and success are separate fields and neither is derived from the other, so reporting a
    // failure means setting both.
    table.get_WebErrorStatus = [](auto* self, COREWEBVIEW2_WEB_ERROR_STATUS* status) -> HRESULT {
        *status = of(self)->status;
        return S_OK;
    };
    table.get_NavigationId = [](auto* self, UINT64* navigation) -> HRESULT {
        *navigation = of(self)->navigation;
        return S_OK;
    };
});

const ContentLoadingArgs::Table ContentLoadingArgs::table = filled([](Table& table) {
    table.get_IsErrorPage = [](auto*, BOOL* error_page) -> HRESULT {
        *error_page = FALSE;
        return S_OK;
    };
    table.get_NavigationId = [](auto* self, UINT64* navigation) -> HRESULT {
        *navigation = of(self)->navigation;
        return S_OK;
    };
});

// The state is stored before anyone is called, so a handler that asks get_State sees the new one.
// The loop runs over a copy because a handler may add or remove listeners while it runs; one
// removed in that way is still called in this round.
void DownloadOperation::change(COREWEBVIEW2_DOWNLOAD_STATE now) {
    state = now;
    const auto listening = handlers;
    for (const auto& [token, handler] : listening)
        handler->lpVtbl->Invoke(handler.get(), get(), nullptr);
}

const DownloadOperation::Table DownloadOperation::table = filled([](Table& table) {
    table.add_StateChanged = [](auto* self, ICoreWebView2StateChangedEventHandler* handler,
                                EventRegistrationToken* token) -> HRESULT {
        // Checked before a token is taken, so a refused call registers nothing and uses up no
        // number.
        if (!handler || !token)
            return E_POINTER;
        // Tokens count up from 1 and are not reused, so an old token cannot remove a later
        // listener. A handler added twice gets two tokens and is called twice.
        token->value = of(self)->next_token++;
        of(self)->handlers.emplace_back(token->value, Ref(handler));
        return S_OK;
    };
    table.remove_StateChanged = [](auto* self, EventRegistrationToken token) -> HRESULT {
        // An unknown token matches no entry, and the call still succeeds.
        std::erase_if(of(self)->handlers, [&](const auto& handler) { return handler.first == token.value; });
        return S_OK;
    };
    table.get_State = [](auto* self, COREWEBVIEW2_DOWNLOAD_STATE* state) -> HRESULT {
        *state = of(self)->state;
        return S_OK;
    };
    table.get_Uri = [](auto* self, LPWSTR* uri) -> HRESULT {
        *uri = co_text(of(self)->uri);
        return S_OK;
    };
    table.get_ResultFilePath = [](auto* self, LPWSTR* path) -> HRESULT {
        *path = co_text(of(self)->result_path);
        return S_OK;
    };
});

const DownloadStartingArgs::Table DownloadStartingArgs::table = filled([](Table& table) {
    table.get_DownloadOperation = [](auto* self, ICoreWebView2DownloadOperation** operation) -> HRESULT {
        *operation = of(self)->operation.share();
        return S_OK;
    };
    table.get_Cancel = [](auto* self, BOOL* cancel) -> HRESULT {
        *cancel = of(self)->cancelled;
        return S_OK;
    };
    table.put_Cancel = [](auto* self, BOOL cancel) -> HRESULT {
        of(self)->cancelled = cancel;
        return S_OK;
    };
    table.get_ResultFilePath = [](auto* self, LPWSTR* path) -> HRESULT {
        *path = co_text(of(self)->result_path);
        return S_OK;
    };
    // Changes only the path in these arguments; the download operation has a result_path of its
    // own, which this leaves alone. A null path is stored as an empty one.
    table.put_ResultFilePath = [](auto* self, LPCWSTR path) -> HRESULT {
        of(self)->result_path = path ? path : L"";
        return S_OK;
    };
    table.get_Handled = [](auto* self, BOOL* handled) -> HRESULT {
        *handled = of(self)->handled;
        return S_OK;
    };
    table.put_Handled = [](auto* self, BOOL handled) -> HRESULT {
        of(self)->handled = handled;
        return S_OK;
    };
});

const ProcessFailedArgs::Table ProcessFailedArgs::table = filled([](Table& table) {
    table.get_ProcessFailedKind = [](auto* self, COREWEBVIEW2_PROCESS_FAILED_KIND* kind) -> HRESULT {
        *kind = of(self)->kind;
        return S_OK;
    };
});

} // namespace kovel::standin
