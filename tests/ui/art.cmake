# Brand art, icon buttons, caption buttons and style sheets: behaviour tests, and a
# gallery that renders them to PNG files.
corvane_add_test(tst_ui_art
  SOURCES art_main.cpp art_render.h art_brandarttest.cpp art_iconbuttontest.cpp
          art_glyphtest.cpp art_stylesheettest.cpp
  LIBS corvane_ui)

add_executable(art_gallery art_gallery.cpp art_render.h)
target_link_libraries(art_gallery PRIVATE corvane_ui Qt6::Test)
target_compile_definitions(art_gallery PRIVATE
  CORVANE_DEFAULT_GALLERY_DIR="${CMAKE_BINARY_DIR}/gallery")
