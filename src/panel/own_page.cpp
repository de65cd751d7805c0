#include "panel/own_page.h"

#include "panel/panel_url.h"

namespace velmo::shell {

bool same_panel_host(const url::Url& builtin, const url::Url& candidate) {
  return candidate.scheme() == "https" && candidate.has_host() && candidate.host() == builtin.host();
}

bool is_own_page(const framework::Window& calling) {
  const url::Url* builtin = builtin_panel_url();
  if (!builtin) return false;
  auto address = calling.webview().url();
  if (!address) return false;
  auto current = url::Url::parse(*address);
  if (!current) return false;
  // Same test as for a candidate address: https with the panel's host, any port.
  if (!same_panel_host(*builtin, *current)) return false;
  return calling.label() == "main";
}

}  // namespace velmo::shell
