// The shared sign-in record and the credential that holds it.
//
// The record text and the credential's form are an exchange format with the maker's
// other desktop programs: the written text is fixed to the byte, the reader is strict.
// Nothing here locks, logs or touches the network. Error texts are for diagnostics
// only; callers turn them into outcome words and never print them.
// All functions are stateless and may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmo/result.h"

namespace velmo::signin {

inline constexpr std::size_t USER_ID_MAX_LEN = 64;
inline constexpr std::size_t REFRESH_TOKEN_MIN_LEN = 16;
inline constexpr std::size_t REFRESH_TOKEN_MAX_LEN = 4096;
inline constexpr std::size_t CREDENTIAL_BLOB_MAX = 2560;

// Every SharedRecord held by this system meets the record rules: only
// new_shared_record and load_shared_record make one. The refresh token is a secret.
struct SharedRecord {
  std::uint8_t v;
  std::string user_id;
  std::string refresh_token;
  std::int64_t updated_at;
};

// Where the shared record lives in the credential store.
struct VaultSpec {
  std::string service;
  std::string account;
};

// A record with v 1 and updated_at now_ms(); none when a text breaks its rule.
std::optional<SharedRecord> new_shared_record(std::string_view user_id, std::string_view refresh_token);
bool has_bad_user_id_char(std::string_view bytes);
bool has_bad_token_char(std::string_view bytes);
// Wall clock in Unix milliseconds, truncated; 0 before 1970.
std::int64_t now_ms();
// The same for a time given as seconds and nanoseconds since 1970 (nsec in 0..999999999).
std::int64_t unix_ms(std::int64_t sec, std::int64_t nsec);

// The written form: {"v":1,"user_id":"..","refresh_token":"..","updated_at":N}
std::string shared_record_json(const SharedRecord& record);
// The strict reader of the stored text (object or array form); none when unreadable.
// The record rules are not applied here.
std::optional<SharedRecord> parse_shared_record_text(std::string_view text);

// The platform domain's labels reversed + ".desktop.signin".
std::string signin_service_for(std::string_view platform_domain);
// service = the signin service of the built-in platform domain, account = "shared".
VaultSpec shared_vault_spec();

// value none: no usable record (missing, unreadable or breaking the rules); error: the
// store failed. An unusable record is left stored as it is. Of several copies, the
// valid one with the greatest updated_at; a locked copy that may be newer is an error.
velmo::Result<std::optional<SharedRecord>> load_shared_record(const VaultSpec& vault);
velmo::Result<void> store_shared_record(const VaultSpec& vault, std::string_view text);
// A missing credential counts as deleted.
velmo::Result<void> delete_shared_record(const VaultSpec& vault);

}  // namespace velmo::signin
