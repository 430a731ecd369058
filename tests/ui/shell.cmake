# Home screen and main window: their rules on their own, and the main window
# wired to a real controller whose server is a recording one on loopback.
corvane_add_test(tst_ui_shell
  SOURCES shell_main.cpp shell_lookup.h shell_fixture.h shell_requests.h
          ../core/controllerfixture.h ../core/controllerfixture.cpp
          shell_homescreentest.cpp shell_tabstest.cpp shell_mainwindowtest.cpp shell_sessiontest.cpp
          shell_consenttest.cpp
  LIBS corvane_ui)
target_include_directories(tst_ui_shell PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../core)

# Renders the main window's dashboard, its session page and the host session
# window to PNGs (CORVANE_GALLERY_DIR, default gallery/ in the build directory).
add_executable(gallery_ui_shell shell_gallery.cpp ../core/controllerfixture.h ../core/controllerfixture.cpp)
target_link_libraries(gallery_ui_shell PRIVATE corvane_ui corvane_testsupport Qt6::Test)
target_include_directories(gallery_ui_shell PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../core)
target_compile_definitions(gallery_ui_shell PRIVATE
  CORVANE_DEFAULT_GALLERY_DIR="${CMAKE_BINARY_DIR}/gallery")
