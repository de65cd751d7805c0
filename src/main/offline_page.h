// The main window's page of its own for a failed navigation: a bilingual notice that the
// platform cannot be reached, the failure's code, and a retry of the panel address on a
// button and every 10 seconds.
#pragma once

#include <string>
#include <string_view>

#include "velmo/framework/app.h"

namespace velmo::shell {

struct OfflinePageEnv {
  std::string title;      // the window title
  std::string panel_url;  // the retry address: the panel address, never a hand-off address
};

// The HTML template with placeholders {{0}} (title), {{1}} (code line), {{2}} (retry
// address inside a script string literal). Compiled in from page-scripts/offline-page.html.
const std::string& offline_page_template();

// The four characters that can start markup or end an attribute value, in that order.
std::string html_escape(std::string_view text);

// The text for the inside of a double-quoted string literal in an inline script element:
// the literal's value is exactly the text, and no text can end the literal or the element.
std::string script_literal_escape(std::string_view text);

// "کدِ خطا · error " and the status as a signed decimal number.
std::string error_code_text(int web_error_status);

// The filled template. The placeholders are filled in one pass over the template, so a
// value that holds a placeholder's spelling stays as it is.
std::string offline_page_html(const OfflinePageEnv& env, int web_error_status);

// Main thread. Turns the engine's error page off and shows the offline page after every
// failed top-level navigation of the view, except a cancelled one. The handler keeps env
// for the view's lifetime. A refused request installs nothing and is not reported.
void install_offline_page(OfflinePageEnv env, framework::WebView view);

}  // namespace velmo::shell
