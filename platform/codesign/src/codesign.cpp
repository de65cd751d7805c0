/*
 * Checks a downloaded installer by choosing a verifier from its file name and handing the
 * cryptography to a child process. For Authenticode, osslsigncode first checks the file against
 * the CA bundle, then extracts the signature so that OpenSSL can read the signer's name and
 * compare it with the publisher. For a Debian package, the archive is split into signed data and
 * signature, which gpgv checks against the publisher's keyring. Intermediate files live in a
 * scratch folder tied to the verifying function's scope, so they must be used before it returns. A
 * step that fails ends the check with an error.
 */
#include "velmo/codesign/codesign.h"

#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>
#include <vector>

#include "codesign_settings.h"
#include "velmo/process/process.h"
#include "velmo/settings.h"
#include "velmo/temp_folder.h"

namespace velmo::codesign {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// Changes just A to Z, whatever the locale; other bytes, including those of UTF-8 sequences, pass
// through untouched.
std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// substr clamps to the length of s, so a text shorter than head compares unequal without a
// separate length check.
bool starts_with(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

// A private scratch folder, removed with everything in it.
class ScratchDir {
 public:
  static Result<ScratchDir> make() {
    auto base = temp_folder();
    if (!base) return base.error();
    std::string tmpl = (*base / "velmo-codesign-XXXXXX").string();
    // mkdtemp replaces the X's in place and creates the folder with access for its owner alone, so
    // tmpl holds the real name afterwards.
    if (!::mkdtemp(tmpl.data())) return make_error(std::generic_category().message(errno));
    return ScratchDir(tmpl);
  }
  // Emptying the source's path hands over ownership; otherwise the moved-from object's destructor
  // would delete the folder while it is still in use.
  ScratchDir(ScratchDir&& o) noexcept : path_(std::exchange(o.path_, {})) {}
  ~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit ScratchDir(fs::path p) : path_(std::move(p)) {}
  fs::path path_;
};

// ---- Authenticode ----

struct Pkcs7Free {
  void operator()(PKCS7* p) const { PKCS7_free(p); }
};

// The common name of the one signer of a DER PKCS#7 signature, when it has exactly one.
Result<std::string> signer_common_name(const std::string& der) {
  // d2i_PKCS7 advances the pointer it is given, so it gets this copy.
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<PKCS7, Pkcs7Free> p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  if (!p7 || !PKCS7_type_is_signed(p7.get())) return make_error("the signature is not PKCS#7 signed data");
  // This list belongs to p7 and is not freed here.
  STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7.get());
  if (!infos || sk_PKCS7_SIGNER_INFO_num(infos) != 1) return make_error("the signature has not exactly one signer");
  // The returned stack is ours but the certificates in it are still p7's. Hence sk_X509_free
  // below, which releases the stack alone, and p7 must outlive every use of cert.
  STACK_OF(X509)* signers = PKCS7_get0_signers(p7.get(), nullptr, 0);
  if (!signers) return make_error("the signer's certificate is missing");
  X509* cert = sk_X509_value(signers, 0);
  X509_NAME* subject = cert ? X509_get_subject_name(cert) : nullptr;
  std::string name;
  bool one = false;
  if (subject) {
    // The search starts after the given index: -1 begins at the first entry, and passing the index
    // found looks for a further one.
    const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    // A second common name would make "the" name ambiguous.
    if (at >= 0 && X509_NAME_get_index_by_NID(subject, NID_commonName, at) < 0) {
      unsigned char* utf8 = nullptr;
      const int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
      if (len >= 0) {
        // The explicit length keeps any zero byte inside the name, so such a name cannot equal a
        // publisher that merely matches up to that byte.
        name.assign(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(len));
        one = true;
      }
      OPENSSL_free(utf8);
    }
  }
  sk_X509_free(signers);
  if (!one) return make_error("the signer has not exactly one common name");
  return name;
}

// An empty file gives an empty string, not an error; signer_common_name then refuses it as not
// being PKCS#7.
Result<std::string> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return make_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- Debian origin signature ----

struct ArMember {
  std::string name;
  // Bytes of content, without the header or the padding byte after an odd size.
  std::uint64_t size = 0;
};

// Reads one ar member header; false at a clean end of the archive.
Result<bool> read_ar_header(std::istream& in, ArMember& m) {
  // The fixed header has the name in bytes 0-15, the decimal size in bytes 48-57 and a two-byte
  // end mark in bytes 58-59.
  std::array<char, 60> h{};
  in.read(h.data(), h.size());
  // Nothing read at all is the end of the archive; 1 to 59 bytes is a header cut short.
  if (in.gcount() == 0) return false;
  if (in.gcount() != 60 || h[58] != '`' || h[59] != '\n') return make_error("damaged archive header");
  std::string name(h.data(), 16);
  // For a name of spaces only, find_last_not_of gives npos, and npos + 1 is 0, so the whole name
  // is erased.
  name.erase(name.find_last_not_of(' ') + 1);
  if (!name.empty() && name.back() == '/') name.pop_back();  // GNU ar ends names with "/"
  std::string size(h.data() + 48, 10);
  size.erase(size.find_last_not_of(' ') + 1);
  // At most ten digits, so the value is at most 9999999999 and stoull can neither overflow nor
  // meet a character it rejects.
  if (size.empty() || size.size() > 10 || !std::all_of(size.begin(), size.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return make_error("damaged archive size");
  m.name = name;
  m.size = std::stoull(size);
  return true;
}

// Moves n bytes in blocks of up to 65536; 70000 bytes go as 65536 and then 4464. With a null out
// the bytes are still read, so a member cut short is noticed even when its content is dropped.
Result<void> copy_bytes(std::istream& in, std::ostream* out, std::uint64_t n) {
  std::vector<char> buf(1 << 16);
  while (n > 0) {
    const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(n, buf.size()));
    in.read(buf.data(), want);
    if (in.gcount() != want) return make_error("archive ends inside a member");
    if (out && !out->write(buf.data(), want)) return make_error("cannot write the signed data");
    n -= static_cast<std::uint64_t>(want);
  }
  return Result<void>::success();
}

// Splits the package into what the origin signature covers (debian-binary, control, data,
// in that order) and the signature itself. Anything else but "_"-members is refused, so no
// unsigned content can ride along.
Result<void> split_deb(const fs::path& file, const fs::path& signed_out, const fs::path& sig_out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return make_error("cannot read " + file.string());
  char magic[8];
  in.read(magic, 8);
  if (in.gcount() != 8 || std::string_view(magic, 8) != "!<arch>\n") return make_error("not a Debian package");
  std::ofstream data(signed_out, std::ios::binary), sig(sig_out, std::ios::binary);
  if (!data || !sig) return make_error("cannot write scratch files");
  int index = 0, signatures = 0;
  ArMember m;
  for (;;) {
    auto more = read_ar_header(in, m);
    if (!more) return more.error();
    if (!*more) break;
    std::ostream* target = nullptr;
    // The first three members are fixed by position, because the signed data is their contents
    // joined in this order.
    if (index == 0) {
      if (m.name != "debian-binary") return make_error("first member is not debian-binary");
      target = &data;
    } else if (index == 1) {
      if (!starts_with(m.name, "control.tar")) return make_error("second member is not the control archive");
      target = &data;
    } else if (index == 2) {
      if (!starts_with(m.name, "data.tar")) return make_error("third member is not the data archive");
      target = &data;
    } else if (m.name == "_gpgorigin") {
      if (++signatures > 1) return make_error("more than one origin signature");
      target = &sig;
    } else if (m.name.empty() || m.name[0] != '_') {
      return make_error("unexpected member " + m.name);
    }
    // Just the content is copied, not the header. For a "_" member other than the signature,
    // target is still null and the content is skipped.
    if (auto r = copy_bytes(in, target, m.size); !r) return r;
    // Members start at even offsets, so a 5-byte member is followed by one padding byte. If that
    // byte is absent at the end of the file, the next header read finds nothing and ends the loop.
    if (m.size % 2 == 1) in.ignore(1);
    ++index;
  }
  if (index < 3) return make_error("members missing");
  if (signatures == 0) return make_error("no origin signature");
  // Closing flushes the buffers, so a late write error shows up in the test below, and gpgv later
  // finds the complete files by name.
  data.close();
  sig.close();
  if (!data || !sig) return make_error("cannot write scratch files");
  return Result<void>::success();
}

}  // namespace

// Just the ending counts: "Setup.EXE" is Authenticode, while "setup.deb.txt" is Unverifiable.
Kind kind_for(const fs::path& file) {
  const std::string lower = ascii_lower(file.filename().string());
  if (ends_with(lower, ".exe") || ends_with(lower, ".msi")) return Kind::Authenticode;
  if (ends_with(lower, ".deb")) return Kind::DebOrigin;
  return Kind::Unverifiable;
}

Trust installed_trust() {
  return Trust{kSystemBundle, velmo::settings::kUpdatePublisher, kUpdateKeyring};
}

Result<void> verify_installer(const fs::path& file) { return verify_installer_with(file, installed_trust()); }

Result<void> verify_installer_with(const fs::path& file, const Trust& trust) {
  switch (kind_for(file)) {
    case Kind::Authenticode:
      return verify_authenticode(file, trust.publisher, trust.ca_bundle);
    case Kind::DebOrigin:
      return verify_deb_origin(file, trust.deb_keyring);
    case Kind::Unverifiable:
      break;
  }
  return make_error("no signature verifier for " + file.filename().string());
}

Result<void> verify_authenticode(const fs::path& file, std::string_view publisher, const fs::path& ca_bundle) {
  if (publisher.empty()) return make_error("no publisher configured");
  auto verified = process::run_and_capture(
      "osslsigncode", {"verify", "-CAfile", ca_bundle.string(), "-in", file.string()});
  if (!verified) return verified.error();
  // This must pass before the signer's name is looked at: a name in a certificate proves nothing
  // until the signature and its chain have been verified.
  if (verified->exit_status != 0) return make_error("signature verification failed");

  auto scratch = ScratchDir::make();
  if (!scratch) return scratch.error();
  const fs::path der = scratch->path() / "signature.der";
  auto extracted = process::run_and_capture(
      "osslsigncode", {"extract-signature", "-in", file.string(), "-out", der.string()});
  if (!extracted) return extracted.error();
  if (extracted->exit_status != 0) return make_error("cannot extract the signature");
  auto bytes = read_file(der);
  if (!bytes) return bytes.error();
  auto name = signer_common_name(*bytes);
  if (!name) return name.error();
  // An exact byte comparison, so case and spacing count.
  if (*name != publisher) return make_error("signed by " + *name + ", not by " + std::string(publisher));
  return Result<void>::success();
}

Result<void> verify_deb_origin(const fs::path& file, const fs::path& keyring) {
  std::error_code ec;
  // With ec passed, a missing or unreadable keyring path yields false instead of an exception.
  if (keyring.empty() || !fs::is_regular_file(keyring, ec)) return make_error("no publisher key installed");
  auto scratch = ScratchDir::make();
  if (!scratch) return scratch.error();
  const fs::path signed_part = scratch->path() / "signed";
  const fs::path sig = scratch->path() / "origin.sig";
  const fs::path home = scratch->path() / "gnupg";
  if (auto r = split_deb(file, signed_part, sig); !r) return r;
  fs::create_directory(home, ec);
  if (ec) return make_error(ec.message());
  fs::permissions(home, fs::perms::owner_all, ec);

  // An empty home: nothing but the publisher's keyring is trusted.
  auto run = process::run_and_capture(
      "gpgv", {"--homedir", home.string(), "--status-fd", "1", "--keyring", fs::absolute(keyring).string(),
               sig.string(), signed_part.string()});
  // The detached signature is passed before the data it covers, and "--status-fd 1" puts the
  // machine-readable status lines on standard output, which is parsed below.
  if (!run) return run.error();
  bool good = false, valid = false, bad = false;
  std::istringstream lines(run->out);
  for (std::string line; std::getline(lines, line);) {
    if (!starts_with(line, "[GNUPG:] ")) continue;
    // The prefix is 9 characters long. In "[GNUPG:] GOODSIG 12AB" the next space is at 16, so 16 -
    // 9 = 7 characters give "GOODSIG". With no further space, the count is huge and substr stops
    // at the end of the line.
    const std::string word = line.substr(9, line.find(' ', 9) - 9);
    if (word == "GOODSIG") good = true;
    else if (word == "VALIDSIG") valid = true;
    else if (word == "BADSIG" || word == "ERRSIG" || word == "EXPSIG" || word == "EXPKEYSIG" || word == "REVKEYSIG")
      bad = true;
  }
  // Both positive words are required and one negative word is enough to refuse, so a good
  // signature does not outweigh a bad one beside it.
  if (run->exit_status != 0 || !good || !valid || bad) return make_error("origin signature verification failed");
  return Result<void>::success();
}

}  // namespace velmo::codesign
