# kovel_minisign_files(target): the minisign verification tests' files, made at build time by
# make_minisign_files (with Debian's minisign, on the build machine) for `target`, which finds them in the
# folder KOVEL_MINISIGN_FILES.
function(kovel_minisign_files target)
  set(_folder "${CMAKE_CURRENT_BINARY_DIR}/minisign-files")
  set(_script "${PROJECT_SOURCE_DIR}/tests/shared/make_minisign_files")
  add_custom_command(OUTPUT "${_folder}/installer"
    COMMAND "${_script}" "${_folder}"
    DEPENDS "${_script}"
    COMMENT "Signing the minisign tests' files")
  add_custom_target(${target}_minisign_files DEPENDS "${_folder}/installer")
  add_dependencies(${target} ${target}_minisign_files)
  target_compile_definitions(${target} PRIVATE KOVEL_MINISIGN_FILES="${_folder}")
endfunction()
