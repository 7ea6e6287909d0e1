# The demo build's own update-signing key pair. The demo preset names this file as
# CMAKE_PROJECT_kovel_connect_INCLUDE, so it runs at the end of project(), before the deployment values
# get their production defaults. The preset also passes an empty KOVEL_UPDATE_PUBKEY; this file then makes
# a key pair in <build>/demo-keys/ (once: later configures reuse it) and compiles its public half in.
# demo/serve.py signs the sample update with the secret half, which never leaves the build folder.
function(kovel_demo_update_key)
    if(NOT KOVEL_UPDATE_PUBKEY STREQUAL "")
        return()
    endif()
    find_program(MINISIGN minisign REQUIRED)
    set(keys "${CMAKE_BINARY_DIR}/demo-keys")
    if(NOT EXISTS "${keys}/update.pub" OR NOT EXISTS "${keys}/update.key")
        file(MAKE_DIRECTORY "${keys}")
        file(REMOVE "${keys}/update.pub" "${keys}/update.key")
        execute_process(COMMAND "${MINISIGN}" -G -W -p "${keys}/update.pub" -s "${keys}/update.key"
                        RESULT_VARIABLE keygen OUTPUT_QUIET ERROR_QUIET)
        if(NOT keygen EQUAL 0)
            message(FATAL_ERROR "minisign could not make the demo key pair in ${keys}")
        endif()
    endif()
    execute_process(COMMAND base64 -w0 "${keys}/update.pub" OUTPUT_VARIABLE pubkey RESULT_VARIABLE encoded)
    if(NOT encoded EQUAL 0 OR pubkey STREQUAL "")
        message(FATAL_ERROR "could not read the demo public key ${keys}/update.pub")
    endif()
    set(KOVEL_UPDATE_PUBKEY "${pubkey}" CACHE STRING "Base64 of the minisign public key file that signs updates"
        FORCE)
    message(STATUS "Demo update key: ${keys}")
endfunction()

kovel_demo_update_key()
