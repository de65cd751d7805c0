#include "main/page_scripts.h"

#include "panel/panel_url.h"
#include "velmo/url/url.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>

namespace velmo::shell {
namespace {

bool needs_code_point_escape(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
  if (c == 0x20) return false;
  return (U_GET_GC_MASK(c) & (U_GC_C_MASK | U_GC_Z_MASK)) != 0;
}

}  // namespace

std::string quote_script_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  int32_t i = 0;
  const auto n = static_cast<int32_t>(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) {  // callers pass valid UTF-8; never let a broken byte through raw
      out += "\xEF\xBF\xBD";
      continue;
    }
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0:
        // "\0" before a digit would read as a legacy octal escape of another character.
        if (i < n && s[i] >= '0' && s[i] <= '9') break;
        out += "\\0";
        continue;
      default: break;
    }
    if (needs_code_point_escape(c)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else {
      out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
  }
  out += '"';
  return out;
}

std::string main_init_script(std::string_view panel_url, std::string_view boot_language) {
  std::string script = "window.__VL_PANEL_URL=";
  script += quote_script_string(panel_url);
  script += ";\nwindow.__VL_BOOT_LANG=";
  script += quote_script_string(boot_language);
  script += ";\n";
  script += desktop_bridge_script();
  return script;
}

std::string child_init_script() {
  // The built-in address always parses; its serialisation is what the page compares with.
  const url::Url* parsed = builtin_panel_url();
  std::string script = "window.__VL_PANEL_URL=";
  script += quote_script_string(parsed ? std::string_view(parsed->href()) : std::string_view(PANEL_URL_BUILTIN));
  script += ";\n";
  script += desktop_bridge_script();
  return script;
}

}  // namespace velmo::shell
