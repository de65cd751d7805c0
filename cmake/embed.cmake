# Writes a C++ source defining `const std::string& NAMESPACE::FUNCTION()` that returns the
# text of INPUT, with @VELMO_PLATFORM_DOMAIN@ replaced by PLATFORM_DOMAIN when that is given.
# -DINPUT=file -DOUTPUT=file.cpp -DNAMESPACE=velmo::... -DFUNCTION=name [-DPLATFORM_DOMAIN=domain]
# Called through velmo_embed_text (VelmoHelpers.cmake).
file(READ "${INPUT}" content)
if(DEFINED PLATFORM_DOMAIN)
  string(REPLACE "@VELMO_PLATFORM_DOMAIN@" "${PLATFORM_DOMAIN}" content "${content}")
endif()
set(delim "velmo_text")
string(FIND "${content}" ")${delim}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.\n#include <string>\nnamespace ${NAMESPACE} {\nconst std::string& ${FUNCTION}() {\n  static const std::string text = R\"${delim}(${content})${delim}\";\n  return text;\n}\n}  // namespace ${NAMESPACE}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
