# Writes a C++ source defining `std::string_view velmo::shell::FUNCTION()` that returns the
# text of INPUT, with @VELMO_PLATFORM_DOMAIN@ replaced by PLATFORM_DOMAIN when that is given.
# -DINPUT=file -DOUTPUT=file.cpp -DFUNCTION=name [-DPLATFORM_DOMAIN=domain]
file(READ "${INPUT}" content)
if(DEFINED PLATFORM_DOMAIN)
  string(REPLACE "@VELMO_PLATFORM_DOMAIN@" "${PLATFORM_DOMAIN}" content "${content}")
endif()
set(delim "velmo_text")
string(FIND "${content}" ")${delim}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.\n#include <string_view>\nnamespace velmo::shell {\nstd::string_view ${FUNCTION}() {\n  static constexpr std::string_view text = R\"${delim}(${content})${delim}\";\n  return text;\n}\n}  // namespace velmo::shell\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
