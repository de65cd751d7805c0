// The local asset scheme: registered once on the web context, it answers every request from
// the context's assets.
#include "core.h"

#include "velmo/framework/assets.h"

namespace velmo::framework::detail {

// The core is registered as a bare pointer with no destroy callback, so it must outlive the web
// context's use of the scheme.
void Core::install_asset_scheme() {
  VELMO_CHECK_MAIN(main_thread_);
  // The std::string gives the C call a terminated name and lives until the call returns.
  webkit_web_context_register_uri_scheme(web_context_, std::string(kAssetScheme).c_str(), &Core::on_asset_request,
                                         this, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(sec, std::string(kAssetScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, std::string(kAssetScheme).c_str());
  if (context.assets) context.assets->setup();
}

// A context without assets and a path that resolves to nothing end alike, with a not-found error;
// a missing path is looked up as an empty one. Each way out finishes the request, or the page
// would wait for it without end.
void Core::on_asset_request(WebKitURISchemeRequest* req, gpointer p) {
  auto* self = static_cast<Core*>(p);
  VELMO_CHECK_MAIN(self->main_thread_);
  const char* path = webkit_uri_scheme_request_get_path(req);
  std::optional<ResolvedAsset> found;
  if (self->context.assets) found = resolve_asset(*self->context.assets, path ? path : "");
  if (!found) {
    const glib::ErrorPtr err(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path ? path : ""));
    webkit_uri_scheme_request_finish_error(req, err.get());
    return;
  }
  // The bytes move to the heap because the engine reads the stream after this function returns.
  // The GBytes owns the vector and deletes it with its last reference, which the stream shares.
  auto* bytes = new std::vector<std::uint8_t>(std::move(found->bytes));
  const glib::Owned<GBytes, g_bytes_unref> gb(g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer b) { delete static_cast<std::vector<std::uint8_t>*>(b); }, bytes));
  const auto size = static_cast<gint64>(g_bytes_get_size(gb.get()));
  const glib::Object<GInputStream> stream(g_memory_input_stream_new_from_bytes(gb.get()));
  const glib::Object<WebKitURISchemeResponse> resp(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_content_type(resp.get(), found->content_type.c_str());
  webkit_uri_scheme_response_set_status(resp.get(), 200, nullptr);
  // Pages read the type from the headers too. A policy header goes out only when one is
  // configured; none is here.
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Type", found->content_type.c_str());
  if (self->context.config.csp) soup_message_headers_append(h, "Content-Security-Policy", self->context.config.csp->c_str());
  webkit_uri_scheme_response_set_http_headers(resp.get(), h);  // takes the headers over
  // The wrappers drop their references on return; the request keeps the response, and with it the
  // stream, for as long as it needs them.
  webkit_uri_scheme_request_finish_with_response(req, resp.get());
}

}  // namespace velmo::framework::detail
