// Test states of the Secret Service that the product cannot make itself.
#pragma once

#include <libsecret/secret.h>

namespace velmo_test {

// Locks the default keyring (gnome-keyring locks without a prompt; unlocking would need
// one, so a case that calls this runs in a keyring of its own).
inline bool lock_default_keyring() {
  GError* err = nullptr;
  SecretService* svc = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err);
  if (!svc) {
    g_clear_error(&err);
    return false;
  }
  SecretCollection* c = secret_collection_for_alias_sync(svc, "default", SECRET_COLLECTION_NONE, nullptr, &err);
  bool ok = false;
  if (c) {
    GList* objects = g_list_append(nullptr, c);
    ok = secret_service_lock_sync(svc, objects, nullptr, nullptr, &err) == 1 && secret_collection_get_locked(c);
    g_list_free(objects);
    g_object_unref(c);
  }
  g_clear_error(&err);
  g_object_unref(svc);
  return ok;
}

}  // namespace velmo_test
