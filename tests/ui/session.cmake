# Remote surface and session window, on the offscreen platform.
corvane_add_test(tst_ui_session SOURCES
  session_main.cpp
  session_surfacefixture.h
  session_remotesurfacetest.cpp
  LIBS corvane_ui)
