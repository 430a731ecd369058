# Remote surface and session window, on the offscreen platform.
corvane_add_test(tst_ui_session SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/session_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_surfacefixture.h
  ${CMAKE_CURRENT_LIST_DIR}/session_windowlookup.h
  ${CMAKE_CURRENT_LIST_DIR}/session_remotesurfacetest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_windowtest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_toolbartest.cpp
  LIBS corvane_ui)

# Not a test: renders the surface and both window modes to PNGs for a look;
# with --bench it times setFrame plus painting a 1920 x 1080 frame instead.
add_executable(gallery_ui_session ${CMAKE_CURRENT_LIST_DIR}/session_gallery.cpp)
target_link_libraries(gallery_ui_session PRIVATE corvane_ui Qt6::Test)
target_compile_definitions(gallery_ui_session PRIVATE
  CORVANE_DEFAULT_GALLERY_DIR="${CMAKE_BINARY_DIR}/gallery")
