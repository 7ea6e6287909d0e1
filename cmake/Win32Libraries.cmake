# libsodium, Brotli and libarchive for the Windows side: static libraries that scripts/win32-deps builds
# from Debian's source packages into build-win32-deps/ (scripts/win32-tests runs it first). They get the
# target names that pkg-config gives them on Linux, so that the rest of the tree links them alike.
set(KOVEL_WIN32_LIBRARIES "${PROJECT_SOURCE_DIR}/build-win32-deps/prefix" CACHE PATH
  "Where scripts/win32-deps put the Windows builds of libsodium, Brotli and libarchive")
if(NOT EXISTS "${KOVEL_WIN32_LIBRARIES}/built-from")
  message(FATAL_ERROR "${KOVEL_WIN32_LIBRARIES} holds no finished build: run scripts/win32-deps first")
endif()

# kovel_win32_library(target DEFINITIONS definition... LIBRARIES file-or-library...)
function(kovel_win32_library target)
  cmake_parse_arguments(L "" "" "DEFINITIONS;LIBRARIES" ${ARGN})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE "${KOVEL_WIN32_LIBRARIES}/include")
  target_compile_definitions(${target} INTERFACE ${L_DEFINITIONS})
  target_link_libraries(${target} INTERFACE ${L_LIBRARIES})
endfunction()

set(_lib "${KOVEL_WIN32_LIBRARIES}/lib")
find_library(KOVEL_WIN32_ZLIB NAMES libz.a REQUIRED) # Debian's libz-mingw-w64-dev
# Without SODIUM_STATIC and LIBARCHIVE_STATIC their headers declare every function as a DLL import.
kovel_win32_library(PkgConfig::SODIUM DEFINITIONS SODIUM_STATIC LIBRARIES "${_lib}/libsodium.a" advapi32)
kovel_win32_library(PkgConfig::BROTLI LIBRARIES
  "${_lib}/libbrotlidec-static.a" "${_lib}/libbrotlienc-static.a" "${_lib}/libbrotlicommon-static.a")
kovel_win32_library(PkgConfig::ARCHIVE DEFINITIONS LIBARCHIVE_STATIC LIBRARIES
  "${_lib}/libarchive.a" "${KOVEL_WIN32_ZLIB}")

# The WebView2 SDK's header (scripts/win32-sdk unpacks it from its NuGet package into build-win32-deps/):
# a system header, since it is not written for our warnings. It defines its interface ids itself (selectany
# constants: use IID_ICoreWebView2…, not __uuidof); the COM basics come from uuid, ole32 and oleaut32.
set(KOVEL_WEBVIEW2_SDK "${PROJECT_SOURCE_DIR}/build-win32-deps/webview2" CACHE PATH
  "Where scripts/win32-sdk unpacked the WebView2 SDK")
if(NOT EXISTS "${KOVEL_WEBVIEW2_SDK}/unpacked-from")
  message(FATAL_ERROR "${KOVEL_WEBVIEW2_SDK} holds no WebView2 SDK: run scripts/win32-sdk first")
endif()
add_library(kovel_webview2_sdk INTERFACE)
target_include_directories(kovel_webview2_sdk SYSTEM INTERFACE "${KOVEL_WEBVIEW2_SDK}/include")
target_link_libraries(kovel_webview2_sdk INTERFACE uuid ole32 oleaut32)
