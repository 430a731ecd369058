# The account dialog: e-mail sign-in and account creation, sign-out, and
# Google sign-in through the system browser.
target_sources(corvane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/authdialog.h
  ${CMAKE_CURRENT_LIST_DIR}/authdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/authdialog_form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/authdialog_google.cpp
  ${CMAKE_CURRENT_LIST_DIR}/googleoauth.h ${CMAKE_CURRENT_LIST_DIR}/googleoauth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pkce.h ${CMAKE_CURRENT_LIST_DIR}/pkce.cpp
)
