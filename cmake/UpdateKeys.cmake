# kovel_update_key_pair(DIR OUT_VAR): a throw-away minisign key pair in DIR (update.pub, update.key), made
# once and reused by later configures; OUT_VAR receives the base64 of the public-key file, the form that
# KOVEL_UPDATE_PUBKEY takes. The secret half never leaves the build folder.
function(kovel_update_key_pair dir out_var)
  find_program(MINISIGN minisign REQUIRED)
  if(NOT EXISTS "${dir}/update.pub" OR NOT EXISTS "${dir}/update.key")
    file(MAKE_DIRECTORY "${dir}")
    file(REMOVE "${dir}/update.pub" "${dir}/update.key")
    execute_process(COMMAND "${MINISIGN}" -G -W -p "${dir}/update.pub" -s "${dir}/update.key"
                    RESULT_VARIABLE keygen OUTPUT_QUIET ERROR_QUIET)
    if(NOT keygen EQUAL 0)
      message(FATAL_ERROR "minisign could not make a key pair in ${dir}")
    endif()
  endif()
  execute_process(COMMAND base64 -w0 "${dir}/update.pub" OUTPUT_VARIABLE pubkey RESULT_VARIABLE encoded)
  if(NOT encoded EQUAL 0 OR pubkey STREQUAL "")
    message(FATAL_ERROR "could not read the public key ${dir}/update.pub")
  endif()
  set(${out_var} "${pubkey}" PARENT_SCOPE)
endfunction()
