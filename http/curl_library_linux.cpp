/*
 * Opens libcurl with the dynamic loader and fills a table of function pointers, giving up at the
 * first symbol it cannot find. One table serves the whole process, built on first use.
 */
#include "http/curl_library_linux.hpp"

#include <dlfcn.h>
#include <memory>
#include <string>

namespace kovel {

namespace {

struct LibraryCloser {
    void operator()(void* library) const { ::dlclose(library); }
};

Error load_error() {
    const char* reason = ::dlerror();
    return make_error(std::string("could not load libcurl: ") + (reason ? reason : "unknown error"));
}

template <class Function> Result<void> look_up(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (!function)
        return load_error();
    return {};
}

} // namespace

Result<CurlLibrary> open_curl_library(const char* file_name) {
    // Owns the handle while symbols are looked up, so an early return on a missing one closes the
    // library; release() below gives up that ownership only once the table is complete.
    std::unique_ptr<void, LibraryCloser> library(::dlopen(file_name, RTLD_NOW | RTLD_LOCAL));
    if (!library)
        return load_error();
    CurlLibrary curl;
#define KOVEL_CURL_LOOK_UP(name) TRY(look_up(library.get(), "curl_" #name, curl.name))
    KOVEL_CURL_FUNCTIONS(KOVEL_CURL_LOOK_UP)
#undef KOVEL_CURL_LOOK_UP
    static_cast<void>(library.release()); // stays loaded: see the header
    return curl;
}

Result<const CurlLibrary*> curl_library() {
    // A failed opening is kept too, so later calls return the same error without trying again.
    static const Result<CurlLibrary> library = [] {
        auto opened = open_curl_library("libcurl.so.4");
        if (opened)
            opened->global_init(CURL_GLOBAL_DEFAULT);
        return opened;
    }();
    if (!library)
        return library.error();
    return &*library;
}

} // namespace kovel
