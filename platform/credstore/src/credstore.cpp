// The Secret Service side of the credential store.
//
// Why not secret_password_*: libsecret's schema calls add their own "xdg:schema"
// attribute, so an item stored by another program without it is missed by a replace
// and a second item appears beside it. We store without a schema (exactly the two
// attributes), search by the two attributes alone, and after a store delete every
// other item that carries them.
//
// A locked keyring hides its items from lookups and deletes alike; before a miss is
// called "not found" the default collection is checked, so that a locked or missing
// keyring is reported as a failure.
#include "velmo/platform/credstore.h"

#include <libsecret/secret.h>

#include <vector>

#include "velmo/glib/owned.h"

namespace velmo::credstore {
namespace {

using HashPtr = glib::Owned<GHashTable, g_hash_table_unref>;
using ValuePtr = glib::Owned<SecretValue, secret_value_unref>;

// Owns the items of a search result.
class ItemList {
 public:
  explicit ItemList(GList* l) {
    for (GList* p = l; p; p = p->next) items_.emplace_back(static_cast<SecretItem*>(p->data));
    g_list_free(l);
  }
  const std::vector<glib::Object<SecretItem>>& items() const { return items_; }
 private:
  std::vector<glib::Object<SecretItem>> items_;
};

constexpr char kContentType[] = "application/octet-stream";

const SecretSchema* schema() {
  static const SecretSchema s = {
      "io.velmo.desktop.GenericCredential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &s;
}

velmo::Error failed(std::string m) { return velmo::make_error(std::move(m), static_cast<int>(StoreError::Failed)); }
velmo::Error not_found() { return velmo::make_error("no such credential", static_cast<int>(StoreError::NotFound)); }
velmo::Error from_gerror(const char* what, const glib::ErrorPtr& e) {
  return failed(std::string(what) + (e ? std::string(": ") + e->message : std::string()));
}

HashPtr attributes(const std::string& target, const std::string& user) {
  HashPtr h(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(h.get(), g_strdup("target"), g_strdup(target.c_str()));
  g_hash_table_insert(h.get(), g_strdup("user"), g_strdup(user.c_str()));
  return h;
}

velmo::Result<glib::Object<SecretService>> connect_service() {
  GError* raw = nullptr;
  glib::Object<SecretService> s(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw));
  glib::ErrorPtr err(raw);
  if (!s) return from_gerror("the Secret Service cannot be reached", err);
  return s;
}

// The default collection, unlocked; anything else is a failure.
velmo::Result<glib::Object<SecretCollection>> default_collection(SecretService* svc) {
  GError* raw = nullptr;
  glib::Object<SecretCollection> c(secret_collection_for_alias_sync(svc, "default", SECRET_COLLECTION_NONE, nullptr, &raw));
  glib::ErrorPtr err(raw);
  if (err) return from_gerror("the default keyring cannot be read", err);
  if (!c) return failed("there is no default keyring");
  if (secret_collection_get_locked(c.get())) return failed("the default keyring is locked");
  return c;
}

velmo::Result<ItemList> search(SecretService* svc, GHashTable* attrs, bool load_secrets) {
  GError* raw = nullptr;
  const int flags = SECRET_SEARCH_ALL | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
  GList* found = secret_service_search_sync(svc, schema(), attrs, static_cast<SecretSearchFlags>(flags), nullptr, &raw);
  glib::ErrorPtr err(raw);
  if (err) {
    ItemList drop(found);
    return from_gerror("the Secret Service search failed", err);
  }
  return ItemList(found);
}

// A miss: really not found only when the default keyring is there and unlocked.
velmo::Error miss(SecretService* svc) {
  auto c = default_collection(svc);
  if (!c) return c.error();
  return not_found();
}

}  // namespace

Entry::Entry(std::string service, std::string user)
    : service_(std::move(service)), user_(std::move(user)), target_(user_ + "." + service_) {}

velmo::Result<Entry> Entry::open(std::string_view service, std::string_view user) {
  if (service.empty() || user.empty()) return failed("a credential needs a service and a user name");
  return Entry(std::string(service), std::string(user));
}

velmo::Result<std::vector<Copy>> Entry::get_copies() const {
  auto svc = connect_service();
  if (!svc) return svc.error();
  const HashPtr attrs = attributes(target_, user_);
  auto found = search(svc->get(), attrs.get(), true);
  if (!found) return found.error();
  if (found->items().empty()) return miss(svc->get());
  std::vector<Copy> copies;
  for (const auto& item : found->items()) {
    Copy copy{{}, secret_item_get_locked(item.get()) != FALSE, secret_item_get_modified(item.get())};
    if (!copy.locked) {
      ValuePtr value(secret_item_get_secret(item.get()));
      if (!value) return failed("the secret could not be loaded");
      gsize len = 0;
      const gchar* data = secret_value_get(value.get(), &len);
      copy.secret.assign(data ? data : "", data ? len : 0);
    }
    copies.push_back(std::move(copy));
  }
  return copies;
}

velmo::Result<std::string> Entry::get_secret() const {
  auto copies = get_copies();
  if (!copies) return copies.error();
  for (auto& copy : *copies)
    if (!copy.locked) return std::move(copy.secret);
  return failed("the credential is in a locked keyring");
}

velmo::Result<std::string> Entry::get_password() const {
  auto bytes = get_secret();
  if (!bytes) return bytes.error();
  return utf16le_to_utf8(*bytes);
}

velmo::Result<void> Entry::set_secret(std::string_view bytes) const {
  if (bytes.size() > kBlobMax) return failed("the secret is longer than 2560 bytes");
  auto svc = connect_service();
  if (!svc) return svc.error();
  auto coll = default_collection(svc->get());
  if (!coll) return coll.error();
  const HashPtr attrs = attributes(target_, user_);

  ValuePtr value(secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), kContentType));
  GError* raw = nullptr;
  // No schema here: libsecret would add an "xdg:schema" attribute, and the item must carry
  // exactly the two attributes.
  glib::Object<SecretItem> created(secret_item_create_sync(coll->get(), nullptr, attrs.get(), target_.c_str(), value.get(),
                                                   SECRET_ITEM_CREATE_REPLACE, nullptr, &raw));
  glib::ErrorPtr err(raw);
  if (!created) return from_gerror("the credential could not be stored", err);

  // The new item is in place; drop every other item with our attributes so exactly one
  // remains (the old one stays until the new one exists).
  auto found = search(svc->get(), attrs.get(), false);
  if (!found) return found.error();
  const char* keep = g_dbus_proxy_get_object_path(G_DBUS_PROXY(created.get()));
  for (const auto& item : found->items()) {
    const char* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item.get()));
    if (g_strcmp0(path, keep) == 0) continue;
    GError* draw = nullptr;
    if (!secret_item_delete_sync(item.get(), nullptr, &draw)) {
      glib::ErrorPtr derr(draw);
      return from_gerror("an older copy of the credential could not be removed", derr);
    }
  }
  return {};
}

velmo::Result<void> Entry::set_password(std::string_view text) const {
  auto bytes = utf8_to_utf16le(text);
  if (!bytes) return bytes.error();
  return set_secret(*bytes);
}

velmo::Result<void> Entry::delete_credential() const {
  auto svc = connect_service();
  if (!svc) return svc.error();
  const HashPtr attrs = attributes(target_, user_);
  auto found = search(svc->get(), attrs.get(), false);
  if (!found) return found.error();
  if (found->items().empty()) return miss(svc->get());
  for (const auto& item : found->items()) {
    if (secret_item_get_locked(item.get())) return failed("the credential is in a locked keyring");
  }
  for (const auto& item : found->items()) {
    GError* raw = nullptr;
    if (!secret_item_delete_sync(item.get(), nullptr, &raw)) {
      glib::ErrorPtr err(raw);
      return from_gerror("the credential could not be removed", err);
    }
  }
  return {};
}

}  // namespace velmo::credstore
