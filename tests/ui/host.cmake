# The host's side with real X windows on the test's own X server, against a
# real viewer through the real server: the consent dialog that takes no
# focus and closes on withdrawal, and the viewer's hand kept off this
# program's own windows. Needs the server.
if(CORVANE_BUILD_SERVER)
  corvane_add_test(tst_ui_host XVFB TIMEOUT 300
    SOURCES host_main.cpp host_fixture.h host_consenttest.cpp host_guardtest.cpp
            ../core/controllerfixture.h ../core/controllerfixture.cpp
    LIBS corvane_ui
    ENV QT_QPA_PLATFORM=xcb)
  target_include_directories(tst_ui_host PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../core)
  add_dependencies(tst_ui_host corvane-server)
endif()
