# The incoming request dialog and the settings, security center and file
# transfer windows.
target_sources(corvane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/styledlabel.h ${CMAKE_CURRENT_LIST_DIR}/styledlabel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/peertextlabel.h ${CMAKE_CURRENT_LIST_DIR}/peertextlabel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/incomingrequeststylesheet.h ${CMAKE_CURRENT_LIST_DIR}/incomingrequeststylesheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/incomingrequestpages.h ${CMAKE_CURRENT_LIST_DIR}/incomingrequestpages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/incomingrequestdialog.h ${CMAKE_CURRENT_LIST_DIR}/incomingrequestdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/optionblocks.h ${CMAKE_CURRENT_LIST_DIR}/optionblocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settingspages.h ${CMAKE_CURRENT_LIST_DIR}/settingspages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settingswindow.h ${CMAKE_CURRENT_LIST_DIR}/settingswindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/securitycenter.h ${CMAKE_CURRENT_LIST_DIR}/securitycenter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filetransferwindow.h ${CMAKE_CURRENT_LIST_DIR}/filetransferwindow.cpp
)
