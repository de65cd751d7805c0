// Page calls: a script message read into a call, the command check, dispatch to a command
// group or the program's handler, and the one reply sent back to the page.
#include "core.h"

#include <exception>
#include <utility>

#include "call_text.h"
#include "velmo/framework/assets.h"
#include "velmo/url/url.h"

namespace velmo::framework::detail {
namespace {

using ReplyPtr = glib::Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

// The reply of one page call. Holds the engine's reply and the message's script context
// until the reply is sent on the main thread; a view gone by then drops it.
class WebViewSink final : public ReplySink {
 public:
  WebViewSink(std::shared_ptr<Core> core, std::uint64_t view_id, WebKitScriptMessageReply* reply, JSCContext* ctx)
      : core_(std::move(core)), view_id_(view_id), reply_(webkit_script_message_reply_ref(reply)),
        ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}

  void send(bool ok, std::string text) override {
    auto core = core_;
    auto id = view_id_;
    // The closure takes both over bare and owns them again only once it runs, on the main
    // thread: one destroyed unrun must not release them elsewhere.
    auto deliver = [core, id, reply = reply_.release(), ctx = ctx_.release(), ok, text = std::move(text)]() {
      const ReplyPtr owned_reply(reply);
      const glib::Object<JSCContext> owned_ctx(ctx);
      if (core->find(id)) {
        if (ok) {
          const glib::Object<JSCValue> v(jsc_value_new_string(ctx, text.c_str()));
          webkit_script_message_reply_return_value(reply, v.get());
        } else {
          webkit_script_message_reply_return_error_message(reply, text.c_str());
        }
      }
    };
    if (core->on_main()) {
      deliver();
      return;
    }
    // Off the main thread. If the loop is gone the engine's objects are left alone: they
    // may only be touched on the main thread, and the process is ending.
    (void)core->post(std::move(deliver));
  }

  ~WebViewSink() override {
    // Responder always sends; this covers a sink dropped some other way.
    if (reply_) send(false, kDroppedReply);
  }

 private:
  std::shared_ptr<Core> core_;
  std::uint64_t view_id_;
  ReplyPtr reply_;
  glib::Object<JSCContext> ctx_;
};

// The text of a string value, NUL characters included.
std::string text_of(JSCValue* v) {
  const glib::Owned<GBytes, g_bytes_unref> bytes(jsc_value_to_string_as_bytes(v));
  gsize n = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &n));
  return std::string(data ? data : "", n);
}

// Item i of an array value, when it is a string.
std::optional<std::string> text_at(JSCValue* array, std::size_t i) {
  const glib::Object<JSCValue> item(jsc_value_object_get_property_at_index(array, static_cast<guint>(i)));
  if (!item || !jsc_value_is_string(item.get())) return std::nullopt;
  return text_of(item.get());
}

}  // namespace

gboolean Core::sig_message(WebKitUserContentManager*, JSCValue* msg, WebKitScriptMessageReply* reply, gpointer p) {
  auto* e = static_cast<WindowEntry*>(p);
  VELMO_CHECK_MAIN(e->core->main_thread_);
  e->core->on_message(*e, msg, reply);
  return TRUE;
}

void Core::on_message(WindowEntry& e, JSCValue* msg, WebKitScriptMessageReply* reply) {
  VELMO_CHECK_MAIN(main_thread_);
  Responder responder(std::make_unique<WebViewSink>(shared_from_this(), e.id, reply, jsc_value_get_context(msg)));

  // The call's text alone, or an array of the text and the call's long strings (call_text.h).
  // The bridge builds the array, one item per string the page sent.
  const bool with_parts = jsc_value_is_array(msg);
  std::optional<std::string> text = with_parts ? text_at(msg, 0)
                                    : jsc_value_is_string(msg) ? std::optional(text_of(msg))
                                                               : std::nullopt;
  std::optional<CallHead> head;
  if (text) head = read_call_head(*text);
  if (!head) {
    responder.reject(kMalformedCall);
    return;
  }

  // Who is calling. Our scheme's pages are local; everything else is judged by the
  // address the document had when it sent the call, never the view's address now.
  if (!e.caller_url || e.caller_href != head->address) {
    e.caller_url.reset();
    if (auto parsed = url::Url::parse(head->address)) {
      e.caller_url.emplace(std::move(*parsed));
      e.caller_href = head->address;
    }
  }
  const url::Url* parsed = e.caller_url ? &*e.caller_url : nullptr;
  Caller caller;
  if (parsed && parsed->scheme() == kAssetScheme && parsed->host() == "local") {
    caller.local = true;
  } else if (parsed) {
    caller.address = parsed;
  } else {
    responder.reject(refusal_text(head->command));
    return;
  }

  // Nothing of the arguments is read before the call is admitted. A window's one web view
  // carries the window's label.
  const WindowLabel window(e.label);
  const WebviewLabel webview(e.label);
  Result<void> admitted = options.admit ? options.admit(head->command, window, webview, caller)
                                        : admit_command(context.access_control, head->command, window, webview, caller);
  if (!admitted) {
    responder.reject(admitted.error().message);
    return;
  }

  std::size_t parts = 0;
  if (with_parts) {
    const glib::Object<JSCValue> length(jsc_value_object_get_property(msg, "length"));
    const double n = jsc_value_to_double(length.get());  // an array's length is below 2^32
    if (n >= 1 && n < 4294967296.0) parts = static_cast<std::size_t>(n) - 1;
  }
  auto payload = read_call_args(*head, parts, [msg](std::size_t i) { return text_at(msg, i + 1); });
  if (!payload) {
    responder.reject(payload.error().message);
    return;
  }

  Call call(std::move(head->command), std::move(*payload), Window(shared_from_this(), e.label, e.id),
            App(shared_from_this()), std::move(responder));
  const std::string key = call.command();
  dispatch(std::move(call), key);
}

void Core::dispatch(Call call, std::string_view key) {
  VELMO_CHECK_MAIN(main_thread_);
  try {
    bool handled = false;
    if (key.substr(0, 7) == "plugin:") {
      const auto bar = key.find('|');
      std::shared_ptr<CommandGroup> group;
      if (bar != std::string_view::npos) {
        std::lock_guard lk(groups_mu);
        auto it = groups.find(key.substr(7, bar - 7));
        if (it != groups.end()) group = it->second;
      }
      if (group) handled = group->handle(key.substr(bar + 1), call);
    } else if (options.command_handler) {
      handled = options.command_handler(call);
    }
    if (!handled) call.reject(command_not_found(key));
  } catch (const std::exception& ex) {
    call.reject("command " + std::string(key) + " failed: " + ex.what());
  } catch (...) {
    call.reject("command " + std::string(key) + " failed");
  }
}

}  // namespace velmo::framework::detail
