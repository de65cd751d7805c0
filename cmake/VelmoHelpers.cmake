# velmo_unit_test(NAME name SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest executable, its cases registered with ctest one by one.
function(velmo_unit_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${T_NAME} PRIVATE VELMO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VELMO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  include(GoogleTest)
  # Labels go on the folder: gtest_discover_tests flattens a list value in PROPERTIES,
  # which would leave every test with the label "unit" alone.
  # NO_PRETTY_VALUES: a table row prints as raw bytes, which would make unstable test names.
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
  set_property(DIRECTORY APPEND PROPERTY LABELS unit ${T_LABELS})
endfunction()

# velmo_embed_text(TARGET target INPUT file NAMESPACE ns FUNCTION name [PLATFORM_DOMAIN domain])
# Compiles the text of INPUT into target as `const std::string& ns::name()`, so the program
# carries no loose files.
function(velmo_embed_text)
  cmake_parse_arguments(E "" "TARGET;INPUT;NAMESPACE;FUNCTION;PLATFORM_DOMAIN" "" ${ARGN})
  get_filename_component(input ${E_INPUT} ABSOLUTE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${E_FUNCTION}.cpp)
  set(domain)
  if(DEFINED E_PLATFORM_DOMAIN)
    set(domain -DPLATFORM_DOMAIN=${E_PLATFORM_DOMAIN})
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAMESPACE=${E_NAMESPACE}
            -DFUNCTION=${E_FUNCTION} ${domain} -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/embed.cmake)
  target_sources(${E_TARGET} PRIVATE ${output})
endfunction()
