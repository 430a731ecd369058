# The viewer's remote surface and the session window of both sides.
target_sources(corvane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/remotesurfacewidget.h ${CMAKE_CURRENT_LIST_DIR}/remotesurfacewidget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remotesurfacepainting.h ${CMAKE_CURRENT_LIST_DIR}/remotesurfacepainting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sessionwindow.h ${CMAKE_CURRENT_LIST_DIR}/sessionwindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sessionwindow_panels.cpp ${CMAKE_CURRENT_LIST_DIR}/sessionwindow_toolbar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sessionwindowstylesheet.h ${CMAKE_CURRENT_LIST_DIR}/sessionwindowstylesheet.cpp
)
