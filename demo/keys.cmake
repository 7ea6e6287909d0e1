# The demo build's own update-signing key pair. The demo preset names this file as
# CMAKE_PROJECT_kovel_connect_INCLUDE, so it runs at the end of project(), before the deployment values
# get their production defaults. The preset also passes an empty KOVEL_UPDATE_PUBKEY; this file then makes
# a key pair in <build>/demo-keys/ and compiles its public half in. demo/serve.py signs the sample update
# with the secret half, which never leaves the build folder.
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/UpdateKeys.cmake")
if(KOVEL_UPDATE_PUBKEY STREQUAL "")
  kovel_update_key_pair("${CMAKE_BINARY_DIR}/demo-keys" demo_pubkey)
  set(KOVEL_UPDATE_PUBKEY "${demo_pubkey}" CACHE STRING "Base64 of the minisign public key file that signs updates"
      FORCE)
  message(STATUS "Demo update key: ${CMAKE_BINARY_DIR}/demo-keys")
endif()
