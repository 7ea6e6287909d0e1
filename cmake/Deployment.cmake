# kovel_add_program(NAME SERVICE_DOMAIN .. REMOTE_URL .. UPDATE_ENDPOINT .. UPDATE_PUBKEY .. DEV_HOST ..
#                   INSECURE_TRANSPORT ON|OFF [VERSION X.Y.Z] [MAIN file.cpp])
# One executable of the program with its own deployment values compiled in, and its release: the project's
# version unless VERSION names another (the Windows update test builds a later release of the program).
# The splash page names the remote URL, so its assets are generated per program too. MAIN replaces
# app/main.cpp (the bridge benchmark starts the program with a scheme of its own).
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

# kovel_windows_icon(VARIABLE): the program's icon file for Windows, made once per build tree from the
# product's symbol: 32-bit PNG images of 32, 16, 24, 48, 64 and 256 pixels, in that order.
function(kovel_windows_icon variable)
  set(icon "${CMAKE_BINARY_DIR}/windows-icon/kovel-connect.ico")
  set(${variable} "${icon}" PARENT_SCOPE)
  if(TARGET kovel_windows_icon)
    return()
  endif()
  find_program(KOVEL_RSVG_CONVERT rsvg-convert REQUIRED)
  find_program(KOVEL_PYTHON3 python3 REQUIRED)
  set(symbol "${PROJECT_SOURCE_DIR}/config/assets/favicon.svg")
  set(images)
  foreach(size 32 16 24 48 64 256)
    set(image "${CMAKE_BINARY_DIR}/windows-icon/${size}.png")
    add_custom_command(OUTPUT "${image}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/windows-icon"
      COMMAND ${KOVEL_RSVG_CONVERT} --width ${size} --height ${size} --format png --output "${image}" "${symbol}"
      DEPENDS "${symbol}")
    list(APPEND images "${image}")
  endforeach()
  add_custom_command(OUTPUT "${icon}"
    COMMAND ${KOVEL_PYTHON3} "${PROJECT_SOURCE_DIR}/cmake/windows_icon.py" "${icon}" ${images}
    DEPENDS ${images} "${PROJECT_SOURCE_DIR}/cmake/windows_icon.py")
  add_custom_target(kovel_windows_icon DEPENDS "${icon}")
endfunction()

function(kovel_add_program name)
  cmake_parse_arguments(P "" "SERVICE_DOMAIN;REMOTE_URL;UPDATE_ENDPOINT;UPDATE_PUBKEY;DEV_HOST;INSECURE_TRANSPORT;VERSION;MAIN"
    "" ${ARGN})
  if(NOT P_VERSION)
    set(P_VERSION "${PROJECT_VERSION}")
  endif()
  if(NOT P_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "${name}: the version '${P_VERSION}' is not three numbers")
  endif()
  # The version resource's form: four numbers separated by commas.
  set(P_VERSION_NUMBERS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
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
  if(WIN32)
    kovel_windows_icon(KOVEL_PROGRAM_ICON)
    configure_file("${PROJECT_SOURCE_DIR}/app/program.rc.in" "${gen}/program.rc" @ONLY)
    target_sources(${name} PRIVATE "${gen}/program.rc")
    set_source_files_properties("${gen}/program.rc" PROPERTIES OBJECT_DEPENDS "${KOVEL_PROGRAM_ICON}")
    add_dependencies(${name} kovel_windows_icon)
  endif()
  # A windowed program: started at login or from the desktop, it opens no console.
  set_target_properties(${name} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()
