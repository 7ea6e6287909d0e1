# kovel_add_program(NAME SERVICE_DOMAIN .. REMOTE_URL .. UPDATE_ENDPOINT .. UPDATE_PUBKEY .. DEV_HOST ..
#                   INSECURE_TRANSPORT ON|OFF [MAIN file.cpp])
# One executable of the program with its own deployment values compiled in. The splash page names the
# remote URL, so its assets are generated per program too. MAIN replaces app/main.cpp (the bridge
# benchmark starts the program with a scheme of its own).
set(KOVEL_SPLASH_FILES
  "/index.html=index.html"
  "/assets/index-CSZrqtN9.css=assets/index-CSZrqtN9.css"
  "/favicon.svg=favicon.svg"
  "/favicon.ico=favicon.ico"
  "/apple-touch-icon.png=apple-touch-icon.png"
  "/logo.svg=logo.svg"
  "/assets/index-Cwn_Kvhk.js.map=assets/index-Cwn_Kvhk.js.map")

# kovel_splash_assets(GEN_DIR REMOTE_URL FUNCTION) generates GEN_DIR/splash_assets.cpp defining FUNCTION.
function(kovel_splash_assets gen remote_url function)
  set(assets "${PROJECT_SOURCE_DIR}/config/assets")
  set(KOVEL_REMOTE_URL_LITERAL "${remote_url}")
  configure_file("${assets}/index.html" "${gen}/index.html" @ONLY)
  set(files)
  foreach(entry IN LISTS KOVEL_SPLASH_FILES)
    string(REGEX MATCH "^[^=]*" key "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" file "${entry}")
    if(file STREQUAL "index.html")
      list(APPEND files "${key}=${gen}/index.html")
    else()
      list(APPEND files "${key}=${assets}/${file}")
    endif()
  endforeach()
  kovel_embed(OUTPUT "${gen}/splash_assets.cpp" FUNCTION ${function} BROTLI FILES ${files})
endfunction()

function(kovel_add_program name)
  cmake_parse_arguments(P "" "SERVICE_DOMAIN;REMOTE_URL;UPDATE_ENDPOINT;UPDATE_PUBKEY;DEV_HOST;INSECURE_TRANSPORT;MAIN" "" ${ARGN})
  # The remote URL lands in a script literal of the splash page and in C++ source.
  if(NOT P_REMOTE_URL MATCHES "^https?://[A-Za-z0-9._~:/?#@!$&'()*+,;=%-]+$" OR P_REMOTE_URL MATCHES "['\\\\]")
    message(FATAL_ERROR "${name}: remote URL '${P_REMOTE_URL}' is not a plain http(s) URL")
  endif()
  foreach(value IN ITEMS "${P_SERVICE_DOMAIN}" "${P_UPDATE_ENDPOINT}" "${P_UPDATE_PUBKEY}" "${P_DEV_HOST}")
    if(value MATCHES "[\"\\\\\n]")
      message(FATAL_ERROR "${name}: deployment value '${value}' contains a quote, backslash or line break")
    endif()
  endforeach()
  if(P_INSECURE_TRANSPORT)
    set(P_INSECURE_TRANSPORT true)
  else()
    set(P_INSECURE_TRANSPORT false)
  endif()

  set(gen "${CMAKE_CURRENT_BINARY_DIR}/${name}.gen")
  kovel_splash_assets("${gen}" "${P_REMOTE_URL}" kovel::config::splash_assets)
  configure_file("${PROJECT_SOURCE_DIR}/config/deployment.cpp.in" "${gen}/deployment.cpp" @ONLY)

  if(NOT P_MAIN)
    set(P_MAIN "${PROJECT_SOURCE_DIR}/app/main.cpp")
  endif()
  add_executable(${name} "${P_MAIN}" "${gen}/deployment.cpp" "${gen}/splash_assets.cpp")
  target_link_libraries(${name} PRIVATE kovel_app)
  # A windowed program: started at login or from the desktop, it opens no console.
  set_target_properties(${name} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()
