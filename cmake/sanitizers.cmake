# Instrumented builds, each in a build folder of its own.
#   CORVANE_SANITIZE  AddressSanitizer and UndefinedBehaviorSanitizer for every target.
#   CORVANE_FUZZ      libFuzzer targets under fuzz/ (needs clang); implies CORVANE_SANITIZE
#                     and adds coverage instrumentation to the project's own code.
option(CORVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(CORVANE_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(CORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "CORVANE_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(CORVANE_SANITIZE ON CACHE BOOL "" FORCE)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(CORVANE_SANITIZE)
  # Recover from nothing: the first report fails the test that caused it.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
