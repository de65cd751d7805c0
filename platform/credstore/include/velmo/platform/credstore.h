// The credential store: generic credentials kept in the Secret Service.
//
// A credential is named by a service and a user name; its target name is
// user + "." + service. The secret is the password text in UTF-16LE (no terminating
// zero), stored as a binary secret under exactly two attributes, "target" and "user",
// so that other programs find it by those attributes alone.
//
// Every call is blocking and may run on any thread; an Entry holds no connection.
// Error messages are for diagnostics only: callers turn them into their own words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmo/result.h"

namespace velmo::credstore {

// The largest secret that is written, in bytes.
inline constexpr std::size_t kBlobMax = 2560;

// Error kinds (velmo::Error::kind).
enum class StoreError {
  Failed = 1,    // the store, the keyring or the data failed
  NotFound = 2,  // no credential carries this entry's attributes
};

bool is_not_found(const velmo::Error& e);

// UTF-8 <-> UTF-16LE. Invalid input (bad UTF-8; odd length, lone surrogate) is Failed.
velmo::Result<std::string> utf8_to_utf16le(std::string_view utf8);
velmo::Result<std::string> utf16le_to_utf8(std::string_view bytes);

// One item that carries an entry's attributes. A store that stopped halfway, or another
// program, can leave several, in one collection or in several.
struct Copy {
  std::string secret;          // the raw bytes; empty while locked
  bool locked = false;         // in a locked collection: only its times can be seen
  std::uint64_t modified = 0;  // when the item was last written, Unix seconds (the keyring's clock)
};

class Entry {
 public:
  // Names only; contacts nothing. Empty service or user is refused.
  static velmo::Result<Entry> open(std::string_view service, std::string_view user);

  const std::string& service() const { return service_; }
  const std::string& user() const { return user_; }
  const std::string& target() const { return target_; }

  // The password as text; NotFound when no item exists. A locked or missing keyring and
  // an unreachable Secret Service are Failed, never NotFound.
  velmo::Result<std::string> get_password() const;
  // Replaces the credential so that exactly one item carries its attributes. A UTF-16
  // form over kBlobMax is refused before anything is written.
  velmo::Result<void> set_password(std::string_view text) const;
  // Removes every item carrying the attributes; NotFound when there was none.
  velmo::Result<void> delete_credential() const;

  // The same on raw secret bytes (whatever content type they were stored with).
  velmo::Result<std::string> get_secret() const;
  // Every copy, locked ones included; NotFound (or Failed, as above) when there is none.
  velmo::Result<std::vector<Copy>> get_copies() const;
  velmo::Result<void> set_secret(std::string_view bytes) const;

 private:
  Entry(std::string service, std::string user);
  std::string service_;
  std::string user_;
  std::string target_;
};

}  // namespace velmo::credstore
