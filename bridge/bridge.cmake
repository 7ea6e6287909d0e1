# Included from shell/CMakeLists.txt: the page bridge is part of the shell library: the shell hosts it, and services see it through the
# shell's invoke and app handle.
kovel_embed(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/bridge_page_scripts.cpp" FUNCTION kovel::bridge::page_scripts
  FILES
    "init.js=${CMAKE_CURRENT_LIST_DIR}/scripts/init.js"
    "ipc.js=${CMAKE_CURRENT_LIST_DIR}/scripts/ipc.js"
    "core.js=${CMAKE_CURRENT_LIST_DIR}/scripts/core.js"
    "path.js=${CMAKE_CURRENT_LIST_DIR}/scripts/path.js"
    "window.js=${CMAKE_CURRENT_LIST_DIR}/scripts/window.js"
    "webview.js=${CMAKE_CURRENT_LIST_DIR}/scripts/webview.js")

# Which characters event names may hold, from the Unicode Character Database (package unicode-data).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(KOVEL_UNICODE_DATA "/usr/share/unicode" CACHE PATH "Folder of the Unicode Character Database files")
add_custom_command(
  OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/unicode_alphanumeric.cpp"
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/cmake/unicode_alphanumeric.py"
    "${KOVEL_UNICODE_DATA}/DerivedCoreProperties.txt" "${KOVEL_UNICODE_DATA}/UnicodeData.txt"
    "${CMAKE_CURRENT_BINARY_DIR}/unicode_alphanumeric.cpp"
  DEPENDS "${PROJECT_SOURCE_DIR}/cmake/unicode_alphanumeric.py"
    "${KOVEL_UNICODE_DATA}/DerivedCoreProperties.txt" "${KOVEL_UNICODE_DATA}/UnicodeData.txt"
  COMMENT "Generating the table of Unicode letters and digits"
  VERBATIM)

target_sources(kovel_shell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/call.cpp
  ${CMAKE_CURRENT_LIST_DIR}/channel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/document_origins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/invoke.cpp
  ${CMAKE_CURRENT_LIST_DIR}/invoke_key.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources.cpp
  "${CMAKE_CURRENT_BINARY_DIR}/bridge_page_scripts.cpp"
  "${CMAKE_CURRENT_BINARY_DIR}/unicode_alphanumeric.cpp")
