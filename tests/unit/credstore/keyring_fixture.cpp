/*
 * Puts the Secret Service into chosen states through libsecret alone, without the credential store
 * under test. Each public function goes through with_collection, which obtains the service and a
 * collection, passes them to a lambda and then drops both references. The lambda therefore only
 * borrows them and must neither release nor keep them.
 */
#include "keyring_fixture.h"

#include <libsecret/secret.h>

namespace velmo_test {
namespace {

// Runs fn(service, collection) on the collection of `alias` ("default", or gnome-keyring's
// always present "session"); false when either cannot be had or fn says so.
template <class Fn>
bool with_collection(const char* alias, Fn fn) {
  // One err serves both calls: the second runs only when the first succeeded and so left it null.
  GError* err = nullptr;
  bool ok = false;
  if (SecretService* svc = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err)) {
    if (SecretCollection* c = secret_collection_for_alias_sync(svc, alias, SECRET_COLLECTION_NONE, nullptr, &err)) {
      ok = fn(svc, c);
      g_object_unref(c);
    }
    g_object_unref(svc);
  }
  g_clear_error(&err);
  return ok;
}

// The two attributes of a credential (the table borrows the texts).
GHashTable* credential_attributes(const char* target, const char* user) {
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attrs, const_cast<char*>("target"), const_cast<char*>(target));
  g_hash_table_insert(attrs, const_cast<char*>("user"), const_cast<char*>(user));
  return attrs;
}

}  // namespace

bool lock_default_keyring() {
  return with_collection("default", [](SecretService* svc, SecretCollection* c) {
    // The list borrows c, so g_list_free below frees the nodes alone; with_collection still holds
    // the reference.
    GList* objects = g_list_append(nullptr, c);
    // The call returns how many objects were locked, so 1 means this collection; the second
    // condition asks the collection itself.
    const bool ok = secret_service_lock_sync(svc, objects, nullptr, nullptr, nullptr) == 1 &&
                    secret_collection_get_locked(c);
    g_list_free(objects);
    return ok;
  });
}

bool make_session_collection_default() {
  return with_collection("session", [](SecretService* svc, SecretCollection* c) {
    return secret_service_set_alias_sync(svc, "default", c, nullptr, nullptr) != FALSE;
  });
}

bool store_copy(const char* alias, const char* target, const char* user, const std::string& bytes) {
  return with_collection(alias, [&](SecretService*, SecretCollection* c) {
    GHashTable* attrs = credential_attributes(target, user);
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
    // Without SECRET_ITEM_CREATE_REPLACE an item with the same attributes stays, which is how a
    // second copy comes about. The null schema adds no attribute of its own.
    SecretItem* item =
        secret_item_create_sync(c, nullptr, attrs, "copy", value, SECRET_ITEM_CREATE_NONE, nullptr, nullptr);
    // Released before the result is looked at, so that a failed create frees them too.
    secret_value_unref(value);
    g_hash_table_unref(attrs);
    if (!item) return false;
    g_object_unref(item);
    return true;
  });
}

int count_copies(const char* target, const char* user) {
  // Stays -1 when the service or collection cannot be had or the search fails, which keeps a
  // failure apart from a count of 0.
  int n = -1;
  with_collection("default", [&](SecretService* svc, SecretCollection*) {
    GHashTable* attrs = credential_attributes(target, user);
    GError* err = nullptr;
    // The search covers the whole service, not just the default collection. It does not ask for
    // unlocking, so locked items are counted as they are.
    GList* found = secret_service_search_sync(svc, nullptr, attrs, SECRET_SEARCH_ALL, nullptr, &err);
    if (!err) n = static_cast<int>(g_list_length(found));
    g_list_free_full(found, g_object_unref);
    g_clear_error(&err);
    g_hash_table_unref(attrs);
    return true;
  });
  return n;
}

}  // namespace velmo_test
