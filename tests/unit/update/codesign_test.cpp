// The signature check against real signatures made at test time by the real tools.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "velmo/codesign/codesign.h"
#include "velmo/process/process.h"

namespace velmo::codesign {
namespace {

namespace fs = std::filesystem;

class Codesign : public ::testing::Test {
 protected:
  // Made once a process; in SetUp rather than SetUpTestSuite, whose failure would only skip.
  void SetUp() override {
    if (!dir.empty()) return;
    std::string tmpl = (fs::temp_directory_path() / "velmo-codesign-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    auto made = process::run_and_capture(
        "bash", {VELMO_SOURCE_DIR "/tests/support/make-signed-fixtures.sh", dir.string()});
    ASSERT_TRUE(made);
    ASSERT_EQ(made->exit_status, 0) << made->err;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static fs::path f(const char* name) { return dir / name; }
  static fs::path renamed(const char* from, const char* to) {
    fs::copy_file(f(from), f(to), fs::copy_options::overwrite_existing);
    return f(to);
  }
  static inline fs::path dir;
};

TEST_F(Codesign, Authenticode) {
  struct Case {
    const char* file;
    const char* publisher;
    bool ok;
  } cases[] = {
      {"signed.exe", "Velmo", true},
      {"signed.exe", "velmo", false},        // the name exactly, case too
      {"signed.exe", "Velmo Ltd", false},    // the organisation is not the name
      {"signed.exe", "", false},
      {"other-name.exe", "Velmo", false},    // same CA, another name
      {"other-name.exe", "Velmo Tools", true},
      {"foreign-ca.exe", "Velmo", false},    // the right name from an untrusted root
      {"tampered.exe", "Velmo", false},
      {"unsigned.exe", "Velmo", false},
      {"signed.deb", "Velmo", false},        // not a signed PE file at all
  };
  for (const auto& c : cases) {
    auto r = verify_authenticode(f(c.file), c.publisher, f("ca.crt"));
    EXPECT_EQ(r.ok(), c.ok) << c.file << " by " << c.publisher << ": " << (r ? "ok" : r.error().message);
  }
  // The system store does not hold the test root.
  EXPECT_FALSE(verify_authenticode(f("signed.exe"), "Velmo", "/etc/ssl/certs/ca-certificates.crt"));
}

TEST_F(Codesign, DebOrigin) {
  struct Case {
    const char* file;
    const char* keyring;
    bool ok;
  } cases[] = {
      {"signed.deb", "publisher.gpg", true},
      {"signed.deb", "other.gpg", false},
      {"other-signed.deb", "publisher.gpg", false},
      {"tampered.deb", "publisher.gpg", false},
      {"unsigned.deb", "publisher.gpg", false},
      {"extra-member.deb", "publisher.gpg", false},  // unsigned content riding along
      {"signed.exe", "publisher.gpg", false},
      {"signed.deb", "missing.gpg", false},
  };
  for (const auto& c : cases) {
    auto r = verify_deb_origin(f(c.file), f(c.keyring));
    EXPECT_EQ(r.ok(), c.ok) << c.file << " with " << c.keyring << ": " << (r ? "ok" : r.error().message);
  }
}

TEST_F(Codesign, KindDecidesTheVerifier) {
  const Trust trust{f("ca.crt"), "Velmo", f("publisher.gpg")};
  EXPECT_TRUE(verify_installer_with(renamed("signed.exe", "Setup.EXE"), trust));
  EXPECT_TRUE(verify_installer_with(renamed("signed.deb", "Update.DEB"), trust));
  // A genuine package named as another kind is checked as that kind, and fails.
  EXPECT_FALSE(verify_installer_with(renamed("signed.deb", "pkg.exe"), trust));
  EXPECT_FALSE(verify_installer_with(renamed("signed.exe", "setup.deb"), trust));
  // No verifier for these here: refused whatever they hold.
  EXPECT_FALSE(verify_installer_with(renamed("signed.exe", "app.AppImage"), trust));
  EXPECT_FALSE(verify_installer_with(renamed("signed.exe", "setup.zip"), trust));
  EXPECT_EQ(kind_for("a.Msi"), Kind::Authenticode);
  EXPECT_EQ(kind_for("a.appimage"), Kind::Unverifiable);
  // What the program itself trusts: the system store and the installed key, neither of
  // which knows this test's signers.
  EXPECT_FALSE(verify_installer(f("signed.exe")));
  EXPECT_FALSE(verify_installer(f("signed.deb")));
  EXPECT_EQ(installed_trust().publisher, "Velmo");
}

TEST_F(Codesign, ScratchFolderWhereTheTemporaryFolderIsMissing) {
  const std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  const fs::path missing = dir / "not" / "yet";
  ::setenv("TMPDIR", missing.c_str(), 1);
  const Trust trust{f("ca.crt"), "Velmo", f("publisher.gpg")};
  auto exe = verify_installer_with(f("signed.exe"), trust);
  fs::remove_all(dir / "not");
  auto deb = verify_installer_with(f("signed.deb"), trust);
  if (saved.empty()) ::unsetenv("TMPDIR");
  else ::setenv("TMPDIR", saved.c_str(), 1);
  EXPECT_TRUE(exe) << exe.error().message;
  EXPECT_TRUE(deb) << deb.error().message;
}

}  // namespace
}  // namespace velmo::codesign
