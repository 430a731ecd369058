# The dashboard's building blocks: connect bar, cards, headers, pills, tiles and toasts.
target_sources(corvane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/repolish.h
  ${CMAKE_CURRENT_LIST_DIR}/titledactionframe.h ${CMAKE_CURRENT_LIST_DIR}/titledactionframe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statuspill.h ${CMAKE_CURRENT_LIST_DIR}/statuspill.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connectionbar.h ${CMAKE_CURRENT_LIST_DIR}/connectionbar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dashboardcard.h ${CMAKE_CURRENT_LIST_DIR}/dashboardcard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/emptystate.h ${CMAKE_CURRENT_LIST_DIR}/emptystate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quickactioncard.h ${CMAKE_CURRENT_LIST_DIR}/quickactioncard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recentsessiontile.h ${CMAKE_CURRENT_LIST_DIR}/recentsessiontile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sectionheader.h ${CMAKE_CURRENT_LIST_DIR}/sectionheader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toastnotification.h ${CMAKE_CURRENT_LIST_DIR}/toastnotification.cpp
)
