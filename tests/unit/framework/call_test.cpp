/*
 * Follows a command call from its payload, through the argument decoders, to the one reply it
 * owes. Fixture builds each Call around a Responder whose sink appends to a shared Replies list,
 * so a test can read the outcomes in sending order even after the calls are gone. The later tests
 * cover state registered with an App, the clash of command group names, and the event group driven
 * directly through handle.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "velmo/framework/call.h"

namespace velmo::framework {
namespace {

// Each CaptureSink holds a share, so the list outlives the calls that write to it. The lock covers
// the reply sent from a worker thread; the tests read got without it, which works because that
// worker is joined first.
struct Replies {
  std::mutex mu;
  std::vector<std::pair<bool, std::string>> got;
};

class CaptureSink final : public ReplySink {
 public:
  explicit CaptureSink(std::shared_ptr<Replies> r) : r_(std::move(r)) {}
  // ok is true for a resolve, whose text is the value as JSON, and false for a reject, whose text
  // arrives as it was given.
  void send(bool ok, std::string text) override {
    std::lock_guard lk(r_->mu);
    r_->got.emplace_back(ok, std::move(text));
  }

 private:
  std::shared_ptr<Replies> r_;
};

// A call as the engine would hand it over, on an application without a loop.
struct Fixture {
  std::shared_ptr<Replies> replies = std::make_shared<Replies>();
  App app = App::without_loop(AppContext{});
  // Each call gets a sink of its own, all writing to the one list. They share app as well, so
  // state registered on it later is visible through a call made earlier.
  Call make(Payload payload, std::string command = "cmd") {
    return Call(std::move(command), std::move(payload), Window(), app,
                Responder(std::make_unique<CaptureSink>(replies)));
  }
};

TEST(Responder, RepliesExactlyOnceOnEveryPath) {
  Fixture f;
  {
    // Each block ends its call's life before the next one starts, which fixes the order of the
    // entries checked below.
    Call c = f.make(nlohmann::json::object());
    c.resolve({{"a", 1}});
    c.reject("late");  // ignored
    c.resolve(2);      // ignored
  }
  { Call dropped = f.make(nlohmann::json::object()); }
  {
    Call c = f.make(nlohmann::json::object());
    Call moved = std::move(c);  // the moved-from call owes nothing
    // The lambda is mutable because reject changes its captured call. The join puts this reply in
    // the list before the next block adds its own.
    std::thread([m = std::move(moved)]() mutable { m.reject("from a worker"); }).join();
  }
  {
    Call c = f.make(nlohmann::json::object());
    Responder other(std::make_unique<CaptureSink>(f.replies));
    // This block sends two dropped replies: one for the sink that other held until now, and one
    // for the reply taken over from c, when other goes out of scope. c itself then has nothing
    // left to answer.
    other = std::move(c.responder());  // the overwritten responder answers before it goes
  }
  // One reply each from the first three calls and two from the assignment make five; the two late
  // answers add none. An assertion, since the indexing below needs all five entries.
  ASSERT_EQ(f.replies->got.size(), 5u);
  EXPECT_EQ(f.replies->got[0], std::make_pair(true, std::string(R"({"a":1})")));
  EXPECT_EQ(f.replies->got[1], std::make_pair(false, std::string(kDroppedReply)));
  EXPECT_EQ(f.replies->got[2], std::make_pair(false, std::string("from a worker")));
  EXPECT_EQ(f.replies->got[3], std::make_pair(false, std::string(kDroppedReply)));
  EXPECT_EQ(f.replies->got[4], std::make_pair(false, std::string(kDroppedReply)));
}

TEST(Responder, ResolvedTextIsAlwaysUtf8) {
  // A value may hold bytes from the system (a file path, say): each ill-formed sequence
  // reaches the page as U+FFFD, so no command has to repair its text first.
  Fixture f;
  // 0xFF can start no sequence, and E2 82 is a three-byte sequence cut short by the b. The cut
  // sequence counts as one fault, so two replacements come out, not three. The literal is split
  // because b would otherwise be read as another hex digit.
  f.make(nlohmann::json::object()).resolve(std::string("/tmp/a\xff\xe2\x82" "b.deb"));
  ASSERT_EQ(f.replies->got.size(), 1u);
  EXPECT_EQ(f.replies->got[0], std::make_pair(true, std::string("\"/tmp/a\xEF\xBF\xBD\xEF\xBF\xBD" "b.deb\"")));
}

TEST(Decoders, TextAndNumbers) {
  Fixture f;
  Call c = f.make(nlohmann::json::parse(R"({"s":"x","n":null,"d":1.5,"u":7,"neg":-1,"big":1e300,"str5":"5"})"),
                  "velmo_thing");
  EXPECT_EQ(*arg_text(c, "s"), "x");
  // The optional decoders answer twice: the outer result says whether the argument was acceptable,
  // the inner optional whether there was one. The star strips the outer layer, so the EXPECT_FALSE
  // lines below check for none, not for a refusal.
  EXPECT_EQ(*arg_opt_text(c, "s"), std::optional<std::string>("x"));
  EXPECT_FALSE(*arg_opt_text(c, "n"));      // null is none
  EXPECT_FALSE(*arg_opt_text(c, "absent"));  // absent is none
  EXPECT_EQ(*arg_opt_f64(c, "d"), std::optional<double>(1.5));
  EXPECT_EQ(*arg_opt_f64(c, "u"), std::optional<double>(7));
  EXPECT_EQ(*arg_opt_f32(c, "d"), std::optional<float>(1.5f));
  // Beyond single precision: the nearest single-precision number, an infinity past the top.
  Call wide = f.make(nlohmann::json::parse(R"({"max":3.4028235e38,"big":1e300,"neg":-1e39})"), "velmo_thing");
  // 3.4028235e38 is slightly above the largest float but rounds to it. Values further out become
  // an infinity of their own sign rather than a refusal.
  EXPECT_EQ(*arg_opt_f32(wide, "max"), std::optional<float>(std::numeric_limits<float>::max()));
  EXPECT_EQ(*arg_opt_f32(wide, "big"), std::optional<float>(std::numeric_limits<float>::infinity()));
  EXPECT_EQ(*arg_opt_f32(wide, "neg"), std::optional<float>(-std::numeric_limits<float>::infinity()));
  EXPECT_EQ(*arg_opt_u64(c, "u"), std::optional<std::uint64_t>(7));
  EXPECT_FALSE(*arg_opt_u64(c, "n"));
  // Built in C++ from a signed integer: still a count.
  Call built = f.make(nlohmann::json{{"total", 3}}, "velmo_thing");
  // The parser stores 7 as an unsigned number, while the int 3 is stored as a signed one. A
  // decoder that looked only for the unsigned kind would refuse it.
  EXPECT_EQ(*arg_opt_u64(built, "total"), std::optional<std::uint64_t>(3));

  // Each closure must report a refusal; key only labels a failure. A required text refuses null as
  // well as absence, and a count accepts neither -1, 1.5 nor the text "5".
  struct Bad { std::function<bool()> fails; const char* key; };
  const Bad bad[] = {
      {[&] { return !arg_text(c, "absent"); }, "absent"},
      {[&] { return !arg_text(c, "n"); }, "n"},
      {[&] { return !arg_text(c, "d"); }, "d"},
      {[&] { return !arg_opt_f64(c, "s"); }, "s"},
      {[&] { return !arg_opt_u64(c, "neg"); }, "neg"},
      {[&] { return !arg_opt_u64(c, "d"); }, "d"},
      {[&] { return !arg_opt_u64(c, "str5"); }, "str5"},
  };
  for (const auto& b : bad) EXPECT_TRUE(b.fails()) << b.key;
  // The text names the key and the command.
  const auto e = arg_text(c, "absent").error().message;
  EXPECT_NE(e.find("absent"), std::string::npos) << e;
  EXPECT_NE(e.find("velmo_thing"), std::string::npos) << e;

  // Taking the text refuses what reading it refuses, with the same words, and leaves the
  // other arguments as they were.
  Call raw = f.make(std::vector<std::uint8_t>{1}, "velmo_thing");
  Call list = f.make(nlohmann::json::array({"x"}), "velmo_thing");
  Call none = f.make(nullptr, "velmo_thing");
  // In c each key fails for its own reason: missing, null, 1.5 and 7. The other three payloads
  // hold no object to look in.
  for (Call* call : {&c, &raw, &list, &none})
    for (const char* key : {"absent", "n", "d", "u"}) {
      const auto read = arg_text(*call, key);
      const auto taken = take_arg_text(*call, key);
      ASSERT_FALSE(taken) << key;
      EXPECT_EQ(taken.error().message, read.error().message) << key;
    }
  // Taken only after the reads of s above, since taking may change the argument it names. The two
  // reads that follow show that its neighbours survive.
  EXPECT_EQ(*take_arg_text(c, "s"), "x");
  EXPECT_EQ(*arg_text(c, "str5"), "5");
  EXPECT_EQ(*arg_opt_f64(c, "d"), std::optional<double>(1.5));
}

TEST(Decoders, RawBytesAndNonObjectsAreRefused) {
  Fixture f;
  Call raw = f.make(std::vector<std::uint8_t>{1, 2, 3}, "upload");
  for (auto r : {arg_opt_text(raw, "k")}) EXPECT_FALSE(r);
  EXPECT_FALSE(arg_text(raw, "k"));
  EXPECT_FALSE(arg_opt_f64(raw, "k"));
  EXPECT_NE(arg_text(raw, "k").error().message.find("upload"), std::string::npos);
  Call list = f.make(nlohmann::json::array({1}), "cmd");
  // No star here: an array is refused by the outer result, unlike the null payload below, which is
  // accepted as having no arguments.
  EXPECT_FALSE(arg_opt_text(list, "k"));
  Call null_args = f.make(nullptr, "cmd");
  EXPECT_FALSE(*arg_opt_text(null_args, "k"));  // no arguments at all: every optional key is none
}

struct Slot {
  int value = 0;
};

TEST(ManagedState, SecondRegistrationIsRefusedAndTheFirstStays) {
  Fixture f;
  Call c = f.make(nlohmann::json::object(), "velmo_update_chunk");
  // Before anything is registered the lookup fails with an error that names the command, as the
  // argument decoders' errors do.
  auto missing = arg_state<Slot>(c);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("velmo_update_chunk"), std::string::npos);

  EXPECT_TRUE(f.app.manage(Slot{1}));
  EXPECT_FALSE(f.app.manage(Slot{2}));
  EXPECT_EQ(f.app.state<Slot>()->value, 1);
  // State is found by its own type: the int inside Slot does not answer for int.
  EXPECT_FALSE(f.app.state<int>());
  auto got = arg_state<Slot>(c);
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)->value, 1);
  EXPECT_EQ(arg_app(c)->state<Slot>(), f.app.state<Slot>());  // one state, shared

  // Many threads race to register: exactly one wins.
  App app = App::without_loop(AppContext{});
  std::atomic<int> wins{0};
  std::vector<std::thread> ts;
  // Each result counts as 0 or 1 in wins. i is captured by value because the loop changes it while
  // the threads run.
  for (int i = 0; i < 8; ++i) ts.emplace_back([&, i] { wins += app.manage(Slot{i}); });
  for (auto& t : ts) t.join();
  EXPECT_EQ(wins.load(), 1);
}

TEST(CommandGroups, NamesAreUniqueAndTheEventGroupIsThere) {
  App app = App::without_loop(AppContext{});
  EXPECT_FALSE(app.register_group(make_event_group()));  // registered with the app already
  struct Probe final : CommandGroup {
    std::string_view name() const override { return "probe"; }
    bool handle(std::string_view, Call&) override { return false; }
  };
  EXPECT_TRUE(app.register_group(std::make_unique<Probe>()));
  // This Probe is a separate object from the first, so object identity cannot be what refuses it.
  EXPECT_FALSE(app.register_group(std::make_unique<Probe>()));
}

TEST(EventGroup, RefusesBadNamesAndLeavesUnknownCommands) {
  Fixture f;
  auto group = make_event_group();
  Call bad = f.make(nlohmann::json{{"event", "has space"}, {"handler", 1}}, "plugin:event|listen");
  // The return value says whether the group knows the command, not whether it succeeded: a bad
  // event name still gives true, with the failure sent as a reply. For nope it is false and the
  // call stays unanswered.
  EXPECT_TRUE(group->handle("listen", bad));
  Call unknown = f.make(nlohmann::json::object(), "plugin:event|nope");
  EXPECT_FALSE(group->handle("nope", unknown));
  Call no_handler = f.make(nlohmann::json{{"event", "ok"}}, "plugin:event|listen");
  EXPECT_TRUE(group->handle("listen", no_handler));
  // Two and not three: unknown is still alive here, so its dropped reply has not been sent, and
  // entry 1 belongs to no_handler.
  ASSERT_EQ(f.replies->got.size(), 2u);
  EXPECT_FALSE(f.replies->got[0].first);
  EXPECT_NE(f.replies->got[0].second.find("event"), std::string::npos);
  EXPECT_FALSE(f.replies->got[1].first);
  EXPECT_NE(f.replies->got[1].second.find("handler"), std::string::npos);
}

}  // namespace
}  // namespace velmo::framework
