#include "main/offline_page.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "velmo/framework/web_error.h"

namespace velmo::shell {

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string script_literal_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char buf[8];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      // "<" never appears raw, so neither "</script" nor "<!--" can form inside the element.
      case '<': out += "\\u003C"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      out += buf;
      continue;
    }
    // U+2028 and U+2029 end a line in older script sources.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

std::string error_code_text(int web_error_status) {
  return "کدِ خطا · error " + std::to_string(web_error_status);
}

std::string offline_page_html(const OfflinePageEnv& env, int web_error_status) {
  const std::string values[3] = {html_escape(env.title), html_escape(error_code_text(web_error_status)),
                                 script_literal_escape(env.panel_url)};
  const std::string_view tpl = offline_page_template();
  std::string out;
  out.reserve(tpl.size() + env.title.size() * 12 + env.panel_url.size() * 2);
  std::size_t pos = 0;
  while (pos < tpl.size()) {
    const std::size_t at = tpl.find("{{", pos);
    if (at == std::string_view::npos) break;
    out.append(tpl.substr(pos, at - pos));
    if (at + 5 <= tpl.size() && tpl[at + 2] >= '0' && tpl[at + 2] <= '2' && tpl[at + 3] == '}' &&
        tpl[at + 4] == '}') {
      out += values[tpl[at + 2] - '0'];
      pos = at + 5;
    } else {
      out += "{{";
      pos = at + 2;
    }
  }
  out.append(tpl.substr(pos));
  return out;
}

void install_offline_page(OfflinePageEnv env, framework::WebView view) {
  (void)view.set_builtin_error_page(false);
  (void)view.on_navigation_completed(
      [env = std::move(env)](framework::WebView sender, const framework::NavigationResult& result) {
        if (result.success) return;
        if (result.web_error_status == static_cast<int>(framework::WebErrorStatus::OperationCanceled)) return;
        // Shown without an address of its own (about:blank): while it shows, the window is
        // not the panel's own page, and the page can call no command.
        (void)sender.load_html(offline_page_html(env, result.web_error_status));
      });
}

}  // namespace velmo::shell
