# kovel_embed(OUTPUT out.cpp FUNCTION ns::fn [BROTLI] FILES key=path...)
# Generates a source that defines `std::span<const kovel::EmbeddedFile> ns::fn()`.
if(CMAKE_CROSSCOMPILING)
  # The tool runs on the build machine, so a cross build compiles it there with the machine's own compiler
  # and Brotli, at configure time, and again whenever its source changes.
  set(KOVEL_EMBED_TOOL "${CMAKE_BINARY_DIR}/host-tools/kovel-embed")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/embed.cpp")
  if(NOT EXISTS "${KOVEL_EMBED_TOOL}" OR "${CMAKE_CURRENT_LIST_DIR}/embed.cpp" IS_NEWER_THAN "${KOVEL_EMBED_TOOL}")
    find_program(KOVEL_HOST_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/host-tools")
    execute_process(
      COMMAND "${KOVEL_HOST_CXX}" -std=c++20 -O2 "${CMAKE_CURRENT_LIST_DIR}/embed.cpp" -lbrotlienc
              -o "${KOVEL_EMBED_TOOL}"
      RESULT_VARIABLE _embed_built ERROR_VARIABLE _embed_errors)
    if(NOT _embed_built EQUAL 0)
      message(FATAL_ERROR "could not build the embedding tool for this machine:\n${_embed_errors}")
    endif()
  endif()
  set(_embed_depends "${KOVEL_EMBED_TOOL}")
else()
  add_executable(kovel-embed ${CMAKE_CURRENT_LIST_DIR}/embed.cpp)
  target_link_libraries(kovel-embed PRIVATE PkgConfig::BROTLI)
  # The tool runs at build time only; sanitizing it would just slow the build.
  target_compile_options(kovel-embed PRIVATE -fno-sanitize=all)
  target_link_options(kovel-embed PRIVATE -fno-sanitize=all)
  set(KOVEL_EMBED_TOOL kovel-embed)
  set(_embed_depends kovel-embed)
endif()

function(kovel_embed)
  cmake_parse_arguments(EMBED "BROTLI" "OUTPUT;FUNCTION" "FILES" ${ARGN})
  set(depends)
  foreach(pair IN LISTS EMBED_FILES)
    string(REGEX REPLACE "^[^=]*=" "" path "${pair}")
    list(APPEND depends "${path}")
  endforeach()
  set(flag)
  if(EMBED_BROTLI)
    set(flag --brotli)
  endif()
  add_custom_command(
    OUTPUT ${EMBED_OUTPUT}
    COMMAND ${KOVEL_EMBED_TOOL} ${flag} ${EMBED_OUTPUT} ${EMBED_FUNCTION} ${EMBED_FILES}
    DEPENDS ${_embed_depends} ${depends}
    COMMENT "Embedding ${EMBED_FUNCTION}"
    VERBATIM)
endfunction()
