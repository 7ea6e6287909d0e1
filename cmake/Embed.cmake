# kovel_embed(OUTPUT out.cpp FUNCTION ns::fn [BROTLI] FILES key=path...)
# Generates a source that defines `std::span<const kovel::EmbeddedFile> ns::fn()`.
add_executable(kovel-embed ${CMAKE_CURRENT_LIST_DIR}/embed.cpp)
target_link_libraries(kovel-embed PRIVATE PkgConfig::BROTLI)
# The tool runs at build time only; sanitizing it would just slow the build.
target_compile_options(kovel-embed PRIVATE -fno-sanitize=all)
target_link_options(kovel-embed PRIVATE -fno-sanitize=all)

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
    COMMAND kovel-embed ${flag} ${EMBED_OUTPUT} ${EMBED_FUNCTION} ${EMBED_FILES}
    DEPENDS kovel-embed ${depends}
    COMMENT "Embedding ${EMBED_FUNCTION}"
    VERBATIM)
endfunction()
