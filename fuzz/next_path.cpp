// The hand-off's next path: from any address it is a path beginning with one "/", which our
// URL parser, resolving it against the application host as the page's browser does, keeps
// on that host; and for an address on the application host it leads back to the same path,
// query and fragment (unless its path opens with "//", which is cut to one "/").
#include <string>

#include "check.h"
#include "velmo/settings.h"
#include "velmo/signin/handoff_url.h"
#include "velmo/url/url.h"

namespace {

using velmo::url::Url;

const Url& app_origin() {
  static const Url origin = *Url::parse(std::string("https://") + velmo::settings::kAppHost + "/app/orvanta");
  return origin;
}

bool on_app_host(const Url& u) {
  return u.scheme() == "https" && u.host() == velmo::settings::kAppHost && !u.port() && u.username().empty() &&
         u.password().empty();
}

Url resolved(std::string_view address) {
  const std::string next = velmo::signin::safe_next_path(address);
  FUZZ_CHECK(next.starts_with("/") && !next.starts_with("//"));
  auto at = Url::parse(next, &app_origin());
  FUZZ_CHECK(at.ok());
  FUZZ_CHECK(on_app_host(*at));
  return std::move(*at);
}

void check_same_page(const Url& u) {
  if (!on_app_host(u) || u.path().starts_with("//")) return;
  const Url at = resolved(u.href());
  FUZZ_CHECK(at.path() == u.path() && at.query() == u.query() && at.fragment() == u.fragment());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view address = velmo::fuzz::text_of(data, size);
  (void)resolved(address);
  if (auto u = Url::parse(address)) check_same_page(*u);
  if (auto u = Url::parse(address, &app_origin())) check_same_page(*u);
  return 0;
}
