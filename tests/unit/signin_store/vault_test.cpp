// The shared record store and sign out everywhere on a real Secret Service (a private
// keyring, see tests/support/sandbox.sh), against the emulated application host over TLS.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "../signin_net/host_fixture.h"
#include "../credstore/keyring_fixture.h"
#include "velmo/signin/record_store.h"
#include "velmo/signin/signout.h"
#include "temp_dir.h"
#include "velmo/platform/credstore.h"

using namespace velmo::signin;

namespace {

// The token mixes in + / = _ ~ so that the tests also show these passing unchanged through the
// JSON text, the UTF-16 blob and the logout body.
const std::string kToken = "tok-ABCdef+/=_~0123";

VaultSpec vault() { return shared_vault_spec(); }
// Opens the same service and account that the record functions use, which lets a test look at or
// overwrite the raw credential behind them.
velmo::credstore::Entry entry() { return velmo::credstore::Entry::open(vault().service, vault().account).value(); }

// A failed ASSERT in a helper leaves the helper, not the test that called it, so the test runs on
// and fails again at its own checks.
void store_record(const std::string& user_id, const std::string& token, std::int64_t at = 1'700'000'000'000) {
  ASSERT_TRUE(store_shared_record(vault(), shared_record_json({1, user_id, token, at})).ok());
}

// Copies put straight into the keyring bypass store_shared_record, so the UTF-16LE encoding that a
// load expects has to be done here. A token that breaks the rules can be passed on purpose.
std::string record_blob(std::int64_t at, const std::string& token = kToken) {
  return velmo::credstore::utf8_to_utf16le(shared_record_json({1, "u1", token, at})).value();
}
// Adds an item beside those already there, whereas a successful store_shared_record ends with one
// copy.
bool copy_in(const char* collection, const std::string& bytes) {
  return velmo_test::store_copy(collection, entry().target().c_str(), vault().account.c_str(), bytes);
}
int copies() { return velmo_test::count_copies(entry().target().c_str(), vault().account.c_str()); }
// A failed load and an empty store both come back as nullopt. Tests that must tell the two apart
// call load_shared_record themselves.
std::optional<std::int64_t> loaded_time() {
  auto loaded = load_shared_record(vault());
  if (!loaded.ok() || !loaded->has_value()) return std::nullopt;
  return (*loaded)->updated_at;
}
// The keyring times its items in whole seconds.
void next_second() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }

// Returns the raw bytes with the line end, so the exact file form can be compared; a file that
// cannot be opened gives an empty string.
std::string marker_text(const std::filesystem::path& dir) {
  std::ifstream in(dir / SIGNED_OUT_AT_FILE);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A context on a fresh folder whose client speaks to `origin`.
struct Fixture {
  // Member order matters: the context is built from the folder and the host's origin, so both must
  // be declared before it, and it is destroyed before them.
  velmo_test::TempDir tmp;
  std::unique_ptr<signin_test::Host> host = signin_test::Host::start({{"/api/auth/logout", {signin_test::reply(200, {})}}});
  // The "signin" folder is only named here, not created; a test that puts a file into it first has
  // to create it.
  SigninContext context{vault(), tmp.path() / "signin", LOCK_WAIT,
                        new_signin_client_at(host->origin(), signin_test::certs().ca)};
};

}  // namespace

TEST(RecordStore, LoadsWhatWasStoredAndNoneWhenEmpty) {
  auto empty = load_shared_record(vault());
  ASSERT_TRUE(empty.ok());
  // No record is a successful load holding an empty value, not an error.
  EXPECT_FALSE(empty->has_value());
  store_record("u1", kToken, -3);
  auto loaded = load_shared_record(vault());
  ASSERT_TRUE(loaded.ok());
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ((*loaded)->user_id, "u1");
  EXPECT_EQ((*loaded)->refresh_token, kToken);
  EXPECT_EQ((*loaded)->updated_at, -3);
  // The credential holds the written text, in UTF-16LE.
  EXPECT_EQ(entry().get_password().value(), shared_record_json({1, "u1", kToken, -3}));
}

TEST(RecordStore, TextLongerThanTheBlobLimitIsNotStored) {
  // 53 + 13 digits + 1214 characters = 1280 UTF-16 code units = 2560 bytes.
  const std::string user(64, 'u');
  store_record(user, std::string(1214 - 64, 't'));
  const std::string before = entry().get_password().value();
  // One more character makes 1281 units or 2562 bytes, over the limit of 2560. The token is 1151
  // long, well within the 4096 that the record rules allow, so the size of the text is what is
  // refused.
  const auto refused = store_shared_record(vault(), shared_record_json({1, user, std::string(1215 - 64, 't'), 1'700'000'000'000}));
  EXPECT_FALSE(refused.ok());
  // A refused store must leave the earlier record whole, or the only usable token would be lost.
  EXPECT_EQ(entry().get_password().value(), before);
}

TEST(RecordStore, RecordBreakingTheRulesLoadsAsNoneAndStaysStored) {
  // The first two texts parse but break a record rule (a token of 15 characters, version 2); the
  // last two are refused by the parser (missing members, five elements). The store writes them
  // all, since it does not judge the text.
  for (const std::string& text : {shared_record_json({1, "u1", std::string(15, 't'), 0}),
                                 shared_record_json({2, "u1", kToken, 0}), std::string("{\"v\":1}"),
                                 std::string("[1,\"u1\",\"") + kToken + "\",0,0]"}) {
    ASSERT_TRUE(store_shared_record(vault(), text).ok());
    auto loaded = load_shared_record(vault());
    ASSERT_TRUE(loaded.ok()) << text;
    EXPECT_FALSE(loaded->has_value()) << text;
    EXPECT_EQ(entry().get_password().value(), text);
  }
}

TEST(RecordStore, BlobThatIsNotUtf16IsAnError) {
  // set_secret writes the bytes as they are, without the UTF-16 step of the store, and an odd
  // count cannot be made of two-byte units. Unlike a rule-breaking text, this gives an error
  // rather than no record.
  ASSERT_TRUE(entry().set_secret("{\"v\":1}").ok());  // 7 bytes
  EXPECT_FALSE(load_shared_record(vault()).ok());
}

TEST(RecordStore, DeleteSucceedsWhenNothingIsStored) {
  store_record("u1", kToken);
  EXPECT_TRUE(delete_shared_record(vault()).ok());
  // The first delete removed the record, so this one and the next find nothing and must still
  // succeed.
  EXPECT_TRUE(delete_shared_record(vault()).ok());
  EXPECT_TRUE(delete_shared_record(vault()).ok());
  EXPECT_FALSE(load_shared_record(vault())->has_value());
}

TEST(RecordStore, LockedKeyringFailsLoadAndDelete) {
  store_record("u1", kToken);
  ASSERT_TRUE(velmo_test::lock_default_keyring());
  // A locked keyring must not look like an empty one: an error here keeps a caller from taking it
  // as "no record".
  EXPECT_FALSE(load_shared_record(vault()).ok());
  EXPECT_FALSE(delete_shared_record(vault()).ok());
  EXPECT_FALSE(store_shared_record(vault(), shared_record_json({1, "u1", kToken, 0})).ok());
}

// Copies left beside each other (a store that stopped between writing the new item and
// removing the old ones, or another program's item) in two collections or in one.
TEST(RecordStore, OfSeveralCopiesTheNewestValidRecordIsReadAndAStoreLeavesOne) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::string>> copies;  // collection, blob, in the order written
    std::int64_t read;
  };
  // The time inside the record decides, not the order of writing: in the last case 3000 is read
  // although the copy with 2000 was written after it. Copies that break the rules or cannot be
  // decoded are passed over as long as a valid one remains.
  const std::vector<Case> cases = {
      {"newer in the second collection", {{"default", record_blob(1000)}, {"session", record_blob(2000)}}, 2000},
      {"newer in the default collection", {{"session", record_blob(1000)}, {"default", record_blob(2000)}}, 2000},
      {"newer breaks the rules", {{"default", record_blob(1000)}, {"session", record_blob(2000, "short")}}, 1000},
      {"newer is not UTF-16", {{"default", record_blob(1000)}, {"session", "abc"}}, 1000},
      {"three, newest written between",
       {{"session", record_blob(1000)}, {"default", record_blob(3000)}, {"session", record_blob(2000)}},
       3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one keyring, so each has to start from an empty one.
    ASSERT_TRUE(delete_shared_record(vault()).ok());
    for (const auto& [collection, blob] : c.copies) ASSERT_TRUE(copy_in(collection, blob));
    // Confirms that the copies really stand side by side; had one replaced another, the choice
    // below would prove nothing.
    ASSERT_EQ(copies(), static_cast<int>(c.copies.size()));
    EXPECT_EQ(loaded_time(), c.read);
    store_record("u1", kToken, 4000);
    EXPECT_EQ(copies(), 1);
    EXPECT_EQ(loaded_time(), 4000);
  }
}

// The store wrote the new record into the default collection, and a locked collection
// refused the removal of the old copy: the new one is read.
TEST(RecordStore, LockedCopyWrittenBeforeTheReadOneIsPassedOver) {
  store_record("u1", kToken, 1000);
  // Without the wait both items could carry the same whole second, and the locked copy could not
  // be told to be older.
  next_second();
  ASSERT_TRUE(velmo_test::lock_default_keyring());
  ASSERT_TRUE(velmo_test::make_session_collection_default());
  // The store reports failure because the old copy stayed, yet the new record is already written,
  // as the count of two and the time 2000 show. A failed store therefore does not mean that
  // nothing changed.
  EXPECT_FALSE(store_shared_record(vault(), shared_record_json({1, "u1", kToken, 2000})).ok());
  EXPECT_EQ(copies(), 2);
  EXPECT_EQ(loaded_time(), 2000);
}

// A copy that cannot be read and was written after the readable one may be the current
// record: the readable one may be spent, so nothing is read.
TEST(RecordStore, LockedCopyThatMayBeNewerMakesTheLoadAnError) {
  ASSERT_TRUE(copy_in("session", record_blob(1000)));
  // The copy written next must carry a later second than the readable one, since its item time is
  // all that can be compared once it is locked.
  next_second();
  ASSERT_TRUE(copy_in("default", record_blob(2000)));
  ASSERT_TRUE(velmo_test::lock_default_keyring());
  const auto loaded = load_shared_record(vault());
  // The message dereferences the load only when it succeeded and holds a record, and prints 0
  // otherwise.
  ASSERT_FALSE(loaded.ok()) << "read updated_at " << (loaded.ok() && loaded->has_value() ? (*loaded)->updated_at : 0);
}

TEST(SignOut, NoRecordSendsNothingAndRaisesTheMarker) {
  Fixture f;
  const auto before = now_ms();
  const auto r = sign_out_everywhere(f.context);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->had_record);
  EXPECT_TRUE(f.host->requests().empty());
  const auto marker = read_signed_out_at(f.context.dir);
  EXPECT_GE(marker, before);
  EXPECT_LE(marker, now_ms());
  EXPECT_EQ(marker_text(f.context.dir), std::to_string(marker) + "\n");
  // The lock file must be gone once the call returns, here and on the failing paths below.
  EXPECT_FALSE(std::filesystem::exists(f.context.dir / DEVICE_LOCK_FILE));
}

TEST(SignOut, StoredRecordIsLoggedOutEverywhereAndDeleted) {
  Fixture f;
  store_record("u1", kToken);
  const auto r = sign_out_everywhere(f.context);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->had_record);
  const auto reqs = f.host->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["path"], "/api/auth/logout");
  EXPECT_EQ(reqs[0]["body"], R"({"everywhere":true,"refreshToken":")" + kToken + "\"}");
  EXPECT_FALSE(load_shared_record(vault())->has_value());
  // The load alone would also give no record if a rule-breaking one were left behind, so the
  // credential itself is checked to be missing.
  EXPECT_TRUE(velmo::credstore::is_not_found(entry().get_password().error()));
}

// Neither a refused connection nor a 500 reply stops the sign-out: the call still succeeds,
// deletes the record and raises the marker.
TEST(SignOut, UnreachableOrFailingHostChangesNothing) {
  for (const bool reachable : {false, true}) {
    Fixture f;
    if (!reachable) f.context.client = new_signin_client_at("https://127.0.0.1:1", std::nullopt);
    else f.host = signin_test::Host::start({{"/api/auth/logout", {signin_test::reply(500, {})}}});
    // The new host has its own origin, so the client made by the fixture for the first host has to
    // be replaced too.
    if (reachable) f.context.client = new_signin_client_at(f.host->origin(), signin_test::certs().ca);
    store_record("u1", kToken);
    const auto r = sign_out_everywhere(f.context);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->had_record);
    EXPECT_FALSE(load_shared_record(vault())->has_value());
    EXPECT_GT(read_signed_out_at(f.context.dir), 0);
  }
}

TEST(SignOut, MarkerRisesByOneOverAFutureValue) {
  struct Case { std::string content; bool from_clock; std::int64_t expected; };
  // A stored value ahead of the clock rises by one, 99999999999999 to 100000000000000, so the
  // marker never falls back. The highest 64-bit value stays put, as one more would overflow.
  // Unreadable or empty content counts as no value and the clock is used.
  const std::vector<Case> cases = {
      {"99999999999999\n", false, 100'000'000'000'000},
      {"9223372036854775807\n", false, INT64_MAX},
      {"garbage\n", true, 0},
      {"", true, 0},
  };
  for (const auto& c : cases) {
    Fixture f;
    std::filesystem::create_directories(f.context.dir);
    // The stream is a temporary, closed at the end of this statement, so the content is in the
    // file before the sign-out reads it.
    std::ofstream(f.context.dir / SIGNED_OUT_AT_FILE) << c.content;
    const auto before = now_ms();
    ASSERT_TRUE(sign_out_everywhere(f.context).ok());
    const auto marker = read_signed_out_at(f.context.dir);
    if (c.from_clock) {
      EXPECT_GE(marker, before) << c.content;
      EXPECT_LE(marker, now_ms()) << c.content;
    } else {
      EXPECT_EQ(marker, c.expected) << c.content;
    }
  }
}

TEST(SignOut, HeldLockIsBusyAndChangesNothing) {
  Fixture f;
  store_record("u1", kToken);
  // The lock is held until the test ends, so the sign-out waits out LOCK_WAIT and gives up. The
  // checks below show that it takes the lock before it sends, deletes or writes anything.
  auto other = acquire_device_lock(f.context.dir, LOCK_WAIT);
  ASSERT_TRUE(other.ok());
  const auto r = sign_out_everywhere(f.context);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), SigninErrorKind::Busy);
  EXPECT_EQ(r.error().text(), "busy");
  EXPECT_TRUE(load_shared_record(vault())->has_value());
  EXPECT_FALSE(std::filesystem::exists(f.context.dir / SIGNED_OUT_AT_FILE));
  EXPECT_TRUE(f.host->requests().empty());
}

TEST(SignOut, UnreadableStoreIsNoVaultBeforeAnyRequest) {
  Fixture f;
  store_record("u1", kToken);
  ASSERT_TRUE(velmo_test::lock_default_keyring());
  const auto r = sign_out_everywhere(f.context);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "no-vault");
  // The record is read before the request and the marker, so a failed read leaves neither behind.
  EXPECT_TRUE(f.host->requests().empty());
  EXPECT_FALSE(std::filesystem::exists(f.context.dir / SIGNED_OUT_AT_FILE));
  EXPECT_FALSE(std::filesystem::exists(f.context.dir / DEVICE_LOCK_FILE));
}

TEST(SignOut, RefusedDeleteIsNoVaultAfterTheLogoutAndKeepsTheMarker) {
  Fixture f;
  // The host holds its logout reply for a while; meanwhile the keyring gets locked, so
  // the record was read but its delete is refused.
  f.host = signin_test::Host::start(
      {{"/api/auth/logout", {{{"status", 200}, {"json", nlohmann::json::object()}, {"head_delay", 1.0}}}}});
  f.context.client = new_signin_client_at(f.host->origin(), signin_test::certs().ca);
  store_record("u1", kToken);
  std::filesystem::create_directories(f.context.dir);
  // A known low value makes a change visible: had the marker been raised, it would hold the
  // current time instead of 5.
  std::ofstream(f.context.dir / SIGNED_OUT_AT_FILE) << "5\n";
  // The sign-out needs its own thread because this one must lock the keyring while the call waits
  // for the reply. The future is declared after the fixture, so its destructor waits for the call
  // before the host and folder go away.
  auto running = std::async(std::launch::async, [&] { return sign_out_everywhere(f.context); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The arrival of the request proves that the record was already read, so the lock below hits the
  // delete. The deadline keeps a call that never sends from hanging the test.
  while (f.host->requests().empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(f.host->requests().size(), 1u);
  ASSERT_TRUE(velmo_test::lock_default_keyring());
  const auto r = running.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), SigninErrorKind::NoVault);
  EXPECT_EQ(read_signed_out_at(f.context.dir), 5);
  EXPECT_FALSE(std::filesystem::exists(f.context.dir / DEVICE_LOCK_FILE));
}

TEST(SigninErrorWords, EveryKindHasItsText) {
  EXPECT_EQ(SigninError::busy().text(), "busy");
  EXPECT_EQ(SigninError::refused().text(), "refused");
  EXPECT_EQ(SigninError::no_vault().text(), "no-vault");
  EXPECT_EQ(SigninError::other("bad-ticket").text(), "bad-ticket");
  // A refusal by the host keeps its own kind, while the other network errors are told apart here
  // by their text.
  EXPECT_EQ(SigninError::from_net_error(NetError::Refused).kind(), SigninErrorKind::Refused);
  EXPECT_EQ(SigninError::from_net_error(NetError::Unavailable).text(), "unavailable");
  EXPECT_EQ(SigninError::from_net_error(NetError::BadReply).text(), "bad-reply");
}
