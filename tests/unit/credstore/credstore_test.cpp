// The credential store against a real Secret Service (gnome-keyring on a private bus).
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "keyring_fixture.h"
#include "velmo/platform/credstore.h"

namespace cs = velmo::credstore;

namespace {

constexpr char kService[] = "io.example.test";
constexpr char kUser[] = "shared";
// The target is the user, a dot and the service, which is what an entry opened with the two names
// above must report.
constexpr char kTarget[] = "shared.io.example.test";

struct StoredItem {
  std::map<std::string, std::string> attributes;
  // May hold zero bytes: ASCII text in UTF-16 has one in every character.
  std::string bytes;
};

// The table copies neither text and frees neither, so both must outlive it. The caller releases
// the table.
GHashTable* attrs_of(const char* target, const char* user) {
  GHashTable* h = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(h, const_cast<char*>("target"), const_cast<char*>(target));
  g_hash_table_insert(h, const_cast<char*>("user"), const_cast<char*>(user));
  return h;
}

// The caller gets a reference of its own and releases it with g_object_unref.
SecretService* service() {
  GError* err = nullptr;
  SecretService* s = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err);
  EXPECT_EQ(err, nullptr);
  return s;
}

// Every item carrying our two attributes, as the service holds them.
std::vector<StoredItem> items_with_our_attributes() {
  SecretService* svc = service();
  GHashTable* attrs = attrs_of(kTarget, kUser);
  GError* err = nullptr;
  // SECRET_SEARCH_ALL asks for every match where the default is just one, so duplicates are seen.
  // SECRET_SEARCH_LOAD_SECRETS fetches the values along with the items, which
  // secret_item_get_secret below relies on.
  GList* found = secret_service_search_sync(
      svc, nullptr, attrs, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &err);
  EXPECT_EQ(err, nullptr);
  std::vector<StoredItem> out;
  for (GList* p = found; p; p = p->next) {
    auto* item = static_cast<SecretItem*>(p->data);
    StoredItem si;
    GHashTable* a = secret_item_get_attributes(item);
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, a);
    while (g_hash_table_iter_next(&it, &k, &v)) si.attributes[static_cast<char*>(k)] = static_cast<char*>(v);
    // The attribute texts belong to this table; they were copied into strings above, so it can go
    // now.
    g_hash_table_unref(a);
    if (SecretValue* val = secret_item_get_secret(item)) {
      gsize len = 0;
      const gchar* d = secret_value_get(val, &len);
      // The length is passed because the bytes may contain zeros, at which a plain C string would
      // end.
      si.bytes.assign(d, len);
      secret_value_unref(val);
    }
    out.push_back(si);
  }
  // Frees the list together with the reference it holds on each item.
  g_list_free_full(found, g_object_unref);
  g_hash_table_unref(attrs);
  g_object_unref(svc);
  return out;
}

// Stores bytes as secret-tool does: text/plain, without libsecret's schema attribute.
void secret_tool_store(const std::string& bytes) {
  // The quotes keep the shell from splitting the names. The secret itself is not on the command
  // line but goes to the tool's standard input.
  std::string cmd = "secret-tool store --label=other target '" + std::string(kTarget) + "' user '" + kUser + "'";
  FILE* p = popen(cmd.c_str(), "w");
  ASSERT_NE(p, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), p);
  // pclose waits for the tool to finish, so the item is in the keyring when this returns, and a
  // failed store shows as a non-zero status.
  ASSERT_EQ(pclose(p), 0);
}

cs::Entry entry() {
  auto e = cs::Entry::open(kService, kUser);
  EXPECT_TRUE(e.ok());
  return std::move(e).value();
}

// Expected bytes come from the converter under test, which the Utf16 test checks against fixed
// bytes.
std::string utf16(const std::string& s) { return cs::utf8_to_utf16le(s).value(); }

}  // namespace

TEST(Utf16, ConvertsBothWaysAndRefusesBrokenInput) {
  struct Case { std::string utf8; std::string utf16le; };
  // Lengths are given explicitly because the UTF-16 texts contain zero bytes. For the pair,
  // U+1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D give D83D, its lower ten 0x200 give
  // DE00, and each unit is stored low byte first.
  const std::vector<Case> ok = {
      {"", ""},
      {"A~", std::string("A\0~\0", 4)},
      {"\xC3\xA9", std::string("\xE9\x00", 2)},                   // U+00E9
      {"\xE2\x82\xAC", std::string("\xAC\x20", 2)},               // U+20AC
      {"\xF0\x9F\x98\x80", std::string("\x3D\xD8\x00\xDE", 4)},   // U+1F600, a surrogate pair
  };
  for (const auto& c : ok) {
    EXPECT_EQ(cs::utf8_to_utf16le(c.utf8).value(), c.utf16le) << c.utf8;
    EXPECT_EQ(cs::utf16le_to_utf8(c.utf16le).value(), c.utf8) << c.utf8;
  }
  // A byte that starts no sequence, a two-byte sequence cut short, an overlong form of zero, and a
  // surrogate written as UTF-8.
  for (const std::string bad : {"\xFF", "\xC3", "\xC0\x80", "\xED\xA0\x80"})
    EXPECT_FALSE(cs::utf8_to_utf16le(bad).ok()) << bad;
  // An odd number of bytes, a high surrogate at the end, a low surrogate with no high one before
  // it, and a high surrogate followed by a plain A.
  for (const std::string& bad : {std::string("A", 1), std::string("\x3D\xD8", 2), std::string("\x00\xDE", 2),
                                std::string("\x3D\xD8\x41\x00", 4)})
    EXPECT_FALSE(cs::utf16le_to_utf8(bad).ok());
}

TEST(Entry, OpenNamesTargetAndRefusesEmptyNames) {
  EXPECT_EQ(entry().target(), kTarget);
  EXPECT_FALSE(cs::Entry::open("", kUser).ok());
  EXPECT_FALSE(cs::Entry::open(kService, "").ok());
}

TEST(Entry, StoresUtf16BinaryUnderExactlyTwoAttributes) {
  const auto e = entry();
  ASSERT_TRUE(e.set_password("{\"v\":1}").ok());
  const auto items = items_with_our_attributes();
  ASSERT_EQ(items.size(), 1u);
  // Copied because items is const and one attribute may have to be erased before the comparison.
  auto attributes = items[0].attributes;
  // An item created without a type gets the keyring's generic one, and once gnome-keyring
  // has written and reloaded its file it reports that type as "xdg:schema". That is the
  // keyring's doing, not ours: what we store must be the two attributes alone.
  if (auto t = attributes.find("xdg:schema"); t != attributes.end() && t->second == "org.freedesktop.Secret.Generic")
    attributes.erase(t);
  EXPECT_EQ(attributes, (std::map<std::string, std::string>{{"target", kTarget}, {"user", kUser}}));
  // gnome-keyring keeps no content type (it reports text/plain for every secret), so
  // the bytes are what is checked.
  EXPECT_EQ(items[0].bytes, utf16("{\"v\":1}"));
  EXPECT_EQ(e.get_password().value(), "{\"v\":1}");
}

TEST(Entry, ReadsAnotherProgramsTextItemAndReplacesItWithOne) {
  secret_tool_store(utf16("first"));
  const auto e = entry();
  EXPECT_EQ(e.get_password().value(), "first");
  // The first write must replace the other program's item and the second our own; a count of one
  // afterwards shows that neither was added beside the old one.
  ASSERT_TRUE(e.set_password("second").ok());
  ASSERT_TRUE(e.set_password("third").ok());
  const auto items = items_with_our_attributes();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].bytes, utf16("third"));
  EXPECT_EQ(e.get_password().value(), "third");
}

TEST(Entry, RefusesOversizeSecretAndKeepsTheStoredOne) {
  const auto e = entry();
  // 1280 ASCII characters become 2560 bytes of UTF-16 and are accepted; one character more makes
  // 2562 and is refused.
  ASSERT_TRUE(e.set_password(std::string(1280, 'a')).ok());
  const auto refused = e.set_password(std::string(1281, 'b'));
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(cs::is_not_found(refused.error()));
  // The refused write must leave the earlier secret whole, neither removed nor cut.
  EXPECT_EQ(e.get_password().value(), std::string(1280, 'a'));
}

TEST(Entry, MissingItemIsNotFound) {
  const auto e = entry();
  const auto got = e.get_password();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(cs::is_not_found(got.error()));
  const auto del = e.delete_credential();
  ASSERT_FALSE(del.ok());
  EXPECT_TRUE(cs::is_not_found(del.error()));
}

TEST(Entry, DeleteRemovesEveryCopy) {
  secret_tool_store(utf16("a"));
  const auto e = entry();
  // set_secret takes raw bytes where set_password takes text, so the conversion is done here.
  ASSERT_TRUE(e.set_secret(utf16("b")).ok());
  ASSERT_TRUE(e.delete_credential().ok());
  // The direct search looks at the keyring itself; the read after it checks how Entry reports the
  // absence.
  EXPECT_TRUE(items_with_our_attributes().empty());
  EXPECT_TRUE(cs::is_not_found(e.get_password().error()));
}

TEST(Entry, OddOrInvalidBlobIsAnErrorNotNotFound) {
  const auto e = entry();
  // Three bytes are not whole UTF-16 units, and 00 DC is a low surrogate on its own. set_secret
  // accepts both, so the problem appears only on reading, where it must not look like an entry
  // that was never stored.
  for (const std::string& blob : {std::string("abc"), std::string("\x00\xDC", 2)}) {
    ASSERT_TRUE(e.set_secret(blob).ok());
    const auto got = e.get_password();
    ASSERT_FALSE(got.ok());
    EXPECT_FALSE(cs::is_not_found(got.error()));
  }
}

TEST(Entry, LockedKeyringIsAnErrorForEveryOperation) {
  const auto e = entry();
  ASSERT_TRUE(e.set_password("kept").ok());
  ASSERT_TRUE(velmo_test::lock_default_keyring());
  // All three operations run before the first assertion, so an early failure cannot skip one of
  // them.
  const auto got = e.get_password();
  const auto del = e.delete_credential();
  const auto set = e.set_password("new");
  ASSERT_FALSE(got.ok());
  ASSERT_FALSE(del.ok());
  ASSERT_FALSE(set.ok());
  for (const velmo::Error* err : {&got.error(), &del.error(), &set.error()}) EXPECT_FALSE(cs::is_not_found(*err));
}

// Nothing is stored here, but a locked keyring cannot vouch for that, so finding no item must not
// be reported as absence.
TEST(Entry, LockedEmptyKeyringIsNotNotFound) {
  ASSERT_TRUE(velmo_test::lock_default_keyring());
  const auto e = entry();
  EXPECT_FALSE(cs::is_not_found(e.get_password().error()));
  EXPECT_FALSE(cs::is_not_found(e.delete_credential().error()));
}

TEST(Entry, NoSecretServiceIsAnErrorForEveryOperation) {
  // This changes the environment of the whole process. GLib keeps the session bus connection once
  // it is made, so the address has to be set before the first call that reaches the service.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmo-bus", 1);
  // Opening succeeds with no service to talk to; the error appears when an operation needs one.
  const auto e = entry();
  const auto got = e.get_password();
  ASSERT_FALSE(got.ok());
  EXPECT_FALSE(cs::is_not_found(got.error()));
  EXPECT_FALSE(e.set_password("x").ok());
  const auto del = e.delete_credential();
  ASSERT_FALSE(del.ok());
  EXPECT_FALSE(cs::is_not_found(del.error()));
}
