// Code-signature check of a downloaded installer, by kind:
//   .exe, .msi  Authenticode, verified by osslsigncode against a CA bundle; the signing
//               certificate's common name must be the configured publisher;
//   .deb        the origin signature (member "_gpgorigin"), verified by gpgv against the
//               publisher key installed with the program;
//   any other   no verifier here: refused.
// Blocking (child processes); any thread; each call independent. The error texts are details
// for diagnostics; callers show their own fixed word.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "velmo/result.h"

namespace velmo::codesign {

enum class Kind { Authenticode, DebOrigin, Unverifiable };

// By the ASCII-lower-cased file name.
Kind kind_for(const std::filesystem::path& file);

// What the installed program trusts.
struct Trust {
  std::filesystem::path ca_bundle;   // PEM bundle of trusted roots
  std::string publisher;             // the signer's common name, exactly
  std::filesystem::path deb_keyring; // binary OpenPGP keyring holding only the publisher key
};

// The system trust store, the publisher setting and the key path set at build time.
Trust installed_trust();

// Success only when the file is signed by the configured publisher and may be started.
Result<void> verify_installer(const std::filesystem::path& file);

// The same check against explicit trust.
Result<void> verify_installer_with(const std::filesystem::path& file, const Trust& trust);

Result<void> verify_authenticode(const std::filesystem::path& file, std::string_view publisher,
                                 const std::filesystem::path& ca_bundle);
Result<void> verify_deb_origin(const std::filesystem::path& file, const std::filesystem::path& keyring);

}  // namespace velmo::codesign
