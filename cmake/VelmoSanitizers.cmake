# -DVELMO_SANITIZE=ON: AddressSanitizer and UndefinedBehaviorSanitizer on everything we build.
# Undefined behaviour stops the process as a memory error does, so a report fails its test.
# Libraries we only link (GLib, GTK, WebKit) and WebKit's own processes stay uninstrumented.
option(VELMO_SANITIZE "build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VELMO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
