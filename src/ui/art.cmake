# Brand art, icon buttons, caption buttons and the shared style sheets.
target_sources(corvane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/brandart.h ${CMAKE_CURRENT_LIST_DIR}/brandart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glyphs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glyphcanvas.h ${CMAKE_CURRENT_LIST_DIR}/glyphcanvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/corvaneavatarart.h ${CMAKE_CURRENT_LIST_DIR}/corvaneavatarart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/corvanebrandmark.h ${CMAKE_CURRENT_LIST_DIR}/corvanebrandmark.cpp
  ${CMAKE_CURRENT_LIST_DIR}/corvaneiconbutton.h ${CMAKE_CURRENT_LIST_DIR}/corvaneiconbutton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windowcontrolbutton.h ${CMAKE_CURRENT_LIST_DIR}/windowcontrolbutton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stylesheets.h ${CMAKE_CURRENT_LIST_DIR}/stylesheets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/homestylesheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stylesheetparts.h ${CMAKE_CURRENT_LIST_DIR}/stylesheetparts.cpp
)
