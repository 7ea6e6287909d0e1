#pragma once

// libcurl reached at run time: the library and the many it brings in (TLS, SSH, LDAP, SASL...) are
// mapped only when the HTTP client makes its first request, not when the program starts. <curl/curl.h>
// still gives the types and constants, and each function's type is taken from its own declaration.

#include "common/result.hpp"

#include <curl/curl.h>

// The libcurl functions the HTTP client calls: `name` stands for curl_<name>. One list makes both the
// members below and what is looked up in the library, so the two cannot drift apart.
#define KOVEL_CURL_FUNCTIONS(function)                                                                       \
    function(global_init);                                                                                   \
    function(easy_init);                                                                                     \
    function(easy_setopt);                                                                                   \
    function(easy_strerror);                                                                                 \
    function(easy_cleanup);                                                                                  \
    function(slist_append);                                                                                  \
    function(slist_free_all);                                                                                \
    function(url);                                                                                           \
    function(url_set);                                                                                       \
    function(url_get);                                                                                       \
    function(url_strerror);                                                                                  \
    function(url_cleanup);                                                                                   \
    function(free);                                                                                          \
    function(multi_init);                                                                                    \
    function(multi_add_handle);                                                                              \
    function(multi_remove_handle);                                                                           \
    function(multi_perform);                                                                                 \
    function(multi_poll);                                                                                    \
    function(multi_wakeup);                                                                                  \
    function(multi_info_read);                                                                               \
    function(multi_strerror);                                                                                \
    function(multi_cleanup);

namespace kovel {

// Each function as libcurl declares it: `curl.easy_init()` calls curl_easy_init.
struct CurlLibrary {
#define KOVEL_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr
    KOVEL_CURL_FUNCTIONS(KOVEL_CURL_MEMBER)
#undef KOVEL_CURL_MEMBER
};

// Opens the shared library `file_name` and looks up every function above: "could not load libcurl: "
// and the loader's reason when the file or a function is missing. A library that opened stays loaded
// for the rest of the process, since a worker may still be inside it while the process ends.
Result<CurlLibrary> open_curl_library(const char* file_name);

// libcurl.so.4, opened and initialised (curl_global_init) by the first call from any thread, once per
// process; every later call gives the same answer.
Result<const CurlLibrary*> curl_library();

} // namespace kovel
