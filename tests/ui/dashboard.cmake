# The dashboard widgets: behaviour tests, and a gallery that renders them to PNG files.
corvane_add_test(tst_ui_dashboard
  SOURCES dashboard_main.cpp dashboard_fixture.h dashboard_fixture.cpp
          dashboard_connectionbartest.cpp dashboard_cardstest.cpp dashboard_tiletoasttest.cpp
  LIBS corvane_ui)

add_executable(dashboard_gallery dashboard_gallery.cpp)
target_link_libraries(dashboard_gallery PRIVATE corvane_ui Qt6::Test)
target_compile_definitions(dashboard_gallery PRIVATE
  CORVANE_DEFAULT_GALLERY_DIR="${CMAKE_BINARY_DIR}/gallery")
