# Writes a C++ source that holds a text file as a string constant.
# -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name (a function in velmo::framework returning it).
file(READ "${INPUT}" content)
set(delim "velmo_embed")
string(FIND "${content}" ")${delim}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.\n#include <string>\nnamespace velmo::framework${NAMESPACE} {\nconst std::string& ${SYMBOL}() {\n  static const std::string text = R\"${delim}(${content})${delim}\";\n  return text;\n}\n}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
