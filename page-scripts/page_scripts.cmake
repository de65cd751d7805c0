# Compiles the page texts into velmo_shell, so the program carries no loose files.
# Included from src/main/CMakeLists.txt once velmo_shell exists.
if(NOT VELMO_PLATFORM_DOMAIN MATCHES "^[A-Za-z0-9.-]+$")
  # The domain is written into a script string literal; only a plain host name is safe there.
  message(FATAL_ERROR "VELMO_PLATFORM_DOMAIN must be a plain host name: ${VELMO_PLATFORM_DOMAIN}")
endif()
set(velmo_page_texts_src ${PROJECT_SOURCE_DIR}/page-scripts)
set(velmo_page_texts_gen ${CMAKE_CURRENT_BINARY_DIR}/page-texts)
file(MAKE_DIRECTORY ${velmo_page_texts_gen})
add_custom_command(
  OUTPUT ${velmo_page_texts_gen}/desktop_bridge_script.cpp
  COMMAND ${CMAKE_COMMAND} -DINPUT=${velmo_page_texts_src}/desktop-bridge.js
          -DOUTPUT=${velmo_page_texts_gen}/desktop_bridge_script.cpp -DFUNCTION=desktop_bridge_script
          -DPLATFORM_DOMAIN=${VELMO_PLATFORM_DOMAIN} -P ${velmo_page_texts_src}/embed.cmake
  DEPENDS ${velmo_page_texts_src}/desktop-bridge.js ${velmo_page_texts_src}/embed.cmake)
add_custom_command(
  OUTPUT ${velmo_page_texts_gen}/offline_page_template.cpp
  COMMAND ${CMAKE_COMMAND} -DINPUT=${velmo_page_texts_src}/offline-page.html
          -DOUTPUT=${velmo_page_texts_gen}/offline_page_template.cpp -DFUNCTION=offline_page_template
          -P ${velmo_page_texts_src}/embed.cmake
  DEPENDS ${velmo_page_texts_src}/offline-page.html ${velmo_page_texts_src}/embed.cmake)
target_sources(velmo_shell PRIVATE ${velmo_page_texts_gen}/desktop_bridge_script.cpp
                                   ${velmo_page_texts_gen}/offline_page_template.cpp)
