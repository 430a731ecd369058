# Account dialog: form rules and the Google flow against a fake authorization
# server on loopback, plus e-mail accounts on the real server when it is built.
# Also renders the dialog's states to PNGs (CORVANE_GALLERY_DIR, default gallery/).
set(account_test_sources
  account_main.cpp account_fixture.h
  ../core/controllerfixture.h ../core/controllerfixture.cpp
  account_formtest.cpp account_googletest.cpp account_gallery.cpp)
if(CORVANE_BUILD_SERVER)
  list(APPEND account_test_sources account_servertest.cpp)
endif()
corvane_add_test(tst_ui_account SOURCES ${account_test_sources} LIBS corvane_ui)
target_compile_definitions(tst_ui_account PRIVATE
  CORVANE_DEFAULT_GALLERY_DIR="${CMAKE_BINARY_DIR}/gallery")
if(CORVANE_BUILD_SERVER)
  target_compile_definitions(tst_ui_account PRIVATE CORVANE_WITH_SERVER)
  add_dependencies(tst_ui_account corvane-server)
endif()
