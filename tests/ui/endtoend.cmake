# A whole session between two real clients and the real server, each client
# on an X server of the test's own, driven with xdotool. Needs the server.
if(CORVANE_BUILD_SERVER)
  corvane_add_test(tst_ui_endtoend TIMEOUT 300 SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/endtoend_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/endtoend_peer.h
    ${CMAKE_CURRENT_LIST_DIR}/endtoend_peer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/endtoend_images.h
    ${CMAKE_CURRENT_LIST_DIR}/endtoend_images.cpp
    ${CMAKE_CURRENT_LIST_DIR}/endtoend_wait.h
    ${CMAKE_CURRENT_SOURCE_DIR}/../capture/privatexserver.h
    ${CMAKE_CURRENT_SOURCE_DIR}/../capture/privatexserver.cpp
    LIBS PkgConfig::XCB_CAPTURE)
  add_dependencies(tst_ui_endtoend corvane corvane-server)
  # Screenshots of every step land here unless CORVANE_ARTIFACTS_DIR says otherwise.
  target_compile_definitions(tst_ui_endtoend PRIVATE
    CORVANE_DEFAULT_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/artifacts"
    CORVANE_DEFAULT_BIN_DIR="${CMAKE_BINARY_DIR}")
endif()
