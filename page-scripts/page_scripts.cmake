# Compiles the page texts into velmo_shell, so the program carries no loose files.
# Included from src/main/CMakeLists.txt once velmo_shell exists.
if(NOT VELMO_PLATFORM_DOMAIN MATCHES "^[A-Za-z0-9.-]+$")
  # The domain is written into a script string literal; only a plain host name is safe there.
  message(FATAL_ERROR "VELMO_PLATFORM_DOMAIN must be a plain host name: ${VELMO_PLATFORM_DOMAIN}")
endif()
velmo_embed_text(TARGET velmo_shell INPUT ${PROJECT_SOURCE_DIR}/page-scripts/desktop-bridge.js NAMESPACE velmo::shell
                 FUNCTION desktop_bridge_script PLATFORM_DOMAIN ${VELMO_PLATFORM_DOMAIN})
velmo_embed_text(TARGET velmo_shell INPUT ${PROJECT_SOURCE_DIR}/page-scripts/offline-page.html NAMESPACE velmo::shell
                 FUNCTION offline_page_template)
