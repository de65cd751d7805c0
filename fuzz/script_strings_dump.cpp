// For the script engine's check (check-script-strings.js): one line per input file, the
// input and the outputs of the quoting and of the offline page, each as hex.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "main/offline_page.h"
#include "main/page_scripts.h"

namespace {

void put_hex(const char* name, const std::string& bytes, bool last) {
  std::printf("\"%s\":\"", name);
  for (unsigned char c : bytes) std::printf("%02x", c);
  std::printf(last ? "\"" : "\",");
}

void put_record(const std::string& file, const std::string& input) {
  std::printf("{");
  put_hex("file", file, false);
  put_hex("input", input, false);
  put_hex("quoted", velmo::shell::quote_script_string(input), false);
  put_hex("page", velmo::shell::offline_page_html({input, input}, 0), true);
  std::printf("}\n");
}

}  // namespace

// Arguments: corpus folders. The first line is always the empty input.
int main(int argc, char** argv) {
  put_record("(empty)", "");
  for (int a = 1; a < argc; ++a) {
    for (const auto& entry : std::filesystem::directory_iterator(argv[a])) {
      std::ifstream in(entry.path(), std::ios::binary);
      put_record(entry.path().string(), std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
  }
  return 0;
}
