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
