// Test states of the Secret Service that the product cannot make itself.
#pragma once

#include <string>

namespace velmo_test {

// Locks the default keyring (gnome-keyring locks without a prompt; unlocking would need
// one, so a case that calls this runs in a keyring of its own).
bool lock_default_keyring();

// Makes the "session" collection the default one, where stores then go.
bool make_session_collection_default();

// An item as another program, or a store that stopped halfway, leaves it: the two
// attributes alone, in the collection of `alias`, beside any others.
bool store_copy(const char* alias, const char* target, const char* user, const std::string& bytes);

// How many items carry the two attributes, locked ones included; -1 when the search fails.
int count_copies(const char* target, const char* user);

}  // namespace velmo_test
