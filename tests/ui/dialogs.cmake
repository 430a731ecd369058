# Consent dialog and secondary windows.
corvane_add_test(tst_ui_dialogs
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dialogs_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialogs_suites.h
    ${CMAKE_CURRENT_LIST_DIR}/dialogs_lookup.h
    ${CMAKE_CURRENT_LIST_DIR}/dialogs_incomingrequesttest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialogs_consenttest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialogs_secondarywindowstest.cpp
  LIBS corvane_ui)

# Not a test: renders the dialogs to PNGs for a look (offscreen or Xvfb).
add_executable(gallery_ui_dialogs ${CMAKE_CURRENT_LIST_DIR}/dialogs_gallery.cpp)
target_link_libraries(gallery_ui_dialogs PRIVATE corvane_ui Qt6::Test)
target_compile_definitions(gallery_ui_dialogs PRIVATE
  CORVANE_DEFAULT_GALLERY_DIR="${CMAKE_BINARY_DIR}/gallery")
