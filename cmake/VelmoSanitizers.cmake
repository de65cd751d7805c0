# -DVELMO_SANITIZE=ON: AddressSanitizer and UndefinedBehaviorSanitizer on everything we build.
# Undefined behaviour stops the process as a memory error does, so a report fails its test.
# Libraries we only link (GLib, GTK, WebKit) and WebKit's own processes stay uninstrumented.
option(VELMO_SANITIZE "build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VELMO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# -DVELMO_FUZZ=ON: libFuzzer targets in fuzz/ (clang), with everything they link instrumented
# for coverage and under the same two sanitizers. Build them with the velmo_fuzz target.
option(VELMO_FUZZ "build the libFuzzer targets in fuzz/" OFF)
if(VELMO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELMO_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
