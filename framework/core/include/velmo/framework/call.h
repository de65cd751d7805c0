// One page call: its command, arguments, where it came from and the responder that sends its
// one reply; the argument decoders; command groups for "plugin:" keys.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmo/framework/app.h"
#include "velmo/result.h"

namespace velmo::framework {

// Where a reply goes. send() is called at most once, on any thread.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  // ok: text is the reply's JSON; otherwise text is the error text.
  virtual void send(bool ok, std::string text) = 0;
};

// The text a call gets when it is dropped without a reply.
inline constexpr const char* kDroppedReply = "the command ended without a reply";

// Sends exactly one reply: the first resolve or reject wins, later ones are ignored, and a
// responder destroyed without either replies kDroppedReply. Move-only; one thread at a time.
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::unique_ptr<ReplySink> sink) : sink_(std::move(sink)) {}
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&& o) noexcept;
  ~Responder();

  // The value as compact JSON text; text in it that is not UTF-8 reaches the page as U+FFFD.
  void resolve(const nlohmann::json& value);
  void reject(std::string text);
  bool replied() const { return !sink_; }

 private:
  std::unique_ptr<ReplySink> sink_;
};

using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

class Call {
 public:
  Call(std::string command, Payload payload, Window window, App app, Responder responder)
      : command_(std::move(command)), payload_(std::move(payload)), window_(std::move(window)),
        app_(std::move(app)), responder_(std::move(responder)) {}
  Call(Call&&) noexcept = default;
  Call& operator=(Call&&) noexcept = default;

  const std::string& command() const { return command_; }
  const Payload& payload() const { return payload_; }
  // The JSON arguments, or null for a raw byte payload.
  const nlohmann::json* json() const { return std::get_if<nlohmann::json>(&payload_); }
  nlohmann::json* json() { return std::get_if<nlohmann::json>(&payload_); }
  const Window& window() const { return window_; }
  WebView webview() const { return window_.webview(); }
  const App& app() const { return app_; }

  Responder& responder() { return responder_; }
  void resolve(const nlohmann::json& value) { responder_.resolve(value); }
  void reject(std::string text) { responder_.reject(std::move(text)); }
  bool replied() const { return responder_.replied(); }

 private:
  std::string command_;
  Payload payload_;
  Window window_;
  App app_;
  Responder responder_;
};

// A group of framework commands, reached by keys "plugin:<name()>|<command>".
class CommandGroup {
 public:
  virtual ~CommandGroup() = default;
  virtual std::string_view name() const = 0;
  // Main thread, after the command check. Takes the call over (moves from it; it owes one
  // reply) and returns true, or leaves it and returns false (not found).
  virtual bool handle(std::string_view command, Call& call) = 0;
};

// The event group: listen, unlisten, emit, emit_to; what the page API's event functions use.
std::unique_ptr<CommandGroup> make_event_group();

// The framework's not-found text for a command key.
std::string command_not_found(std::string_view command);

// The error text of a bad argument, the same from every decoder and command group:
// "invalid args `<key>` for command `<command>`: <why>".
Error invalid_args(const Call& call, std::string_view key, std::string_view why);

// Argument decoders. Each gives the value or an error text naming the key and the command.
// For optional keys an absent key and a null value both give none. A raw byte payload is
// refused by every JSON decoder.
Result<std::string> arg_text(const Call& call, std::string_view key);
// arg_text for a command that uses the text up: moves it out of the call's arguments (an empty
// string stays in its place), where arg_text copies it.
Result<std::string> take_arg_text(Call& call, std::string_view key);
Result<std::optional<std::string>> arg_opt_text(const Call& call, std::string_view key);
Result<std::optional<double>> arg_opt_f64(const Call& call, std::string_view key);
Result<std::optional<float>> arg_opt_f32(const Call& call, std::string_view key);
Result<std::optional<std::uint64_t>> arg_opt_u64(const Call& call, std::string_view key);
Result<Window> arg_window(const Call& call);
Result<App> arg_app(const Call& call);

std::string state_not_managed(std::string_view command);
template <class T>
Result<std::shared_ptr<T>> arg_state(const Call& call) {
  auto s = call.app().state<T>();
  if (!s) return make_error(state_not_managed(call.command()));
  return s;
}

}  // namespace velmo::framework
