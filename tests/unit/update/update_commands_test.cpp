#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "main/update_commands.h"
#include "main/update_slot.h"

namespace velmo::shell {
namespace {

namespace fs = std::filesystem;
using framework::App;
using framework::AppContext;
using framework::Call;
using nlohmann::json;
using namespace update;

// ---- rules ----

TEST(UpdateName, Sanitize) {
  struct Case {
    std::string in;
    std::string out;  // empty: "bad installer name"
  } cases[] = {
      {"../../downloads/Setup.EXE", "Setup.EXE"},
      {"C:\\Users\\x\\setup.msi", "setup.msi"},
      {"....exe", "exe"},
      {"setup.exe..", "setup.exe"},
      {"my setup (1).deb", "mysetup1.deb"},
      {"caf\xc3\xa9.deb", "caf.deb"},
      {"../", ""},
      {"dir\\", ""},
      {"\xc3\xa9\xc3\xa9 !", ""},
      {"...", ""},
      {"", ""},
      {std::string(124, 'a') + ".exe", std::string(124, 'a') + ".exe"},
      {std::string(125, 'a') + ".exe", ""},
      {"." + std::string(124, 'a') + ".exe.", std::string(124, 'a') + ".exe"},
  };
  for (const auto& c : cases) {
    auto r = sanitize_installer_name(c.in);
    if (c.out.empty()) {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error().message, "bad installer name");
    } else {
      ASSERT_TRUE(r) << c.in;
      EXPECT_EQ(*r, c.out);
    }
  }
}

TEST(UpdateName, Suffixes) {
  for (auto name : {"a.exe", "A.EXE", "b.Msi", "c.AppImage", "d.deb"}) EXPECT_TRUE(has_installer_suffix(name)) << name;
  for (auto name : {"exe", "a.exe.txt", "a.rpm", "adeb", "a.tar.gz"}) EXPECT_FALSE(has_installer_suffix(name)) << name;
  EXPECT_EQ(start_way_for("/t/x/Setup.EXE"), StartWay::CommandInterpreter);
  EXPECT_EQ(start_way_for("/t/x/a.msi"), StartWay::CommandInterpreter);
  EXPECT_EQ(start_way_for("/t/x/a.AppImage"), StartWay::Itself);
  EXPECT_EQ(start_way_for("/t/x/a.deb"), StartWay::FileOpener);
}

TEST(UpdateChunk, Base64) {
  struct Case {
    std::string in;
    std::optional<std::string> out;  // none: "bad base64"
  } cases[] = {
      {"YW Jj\n", "abc"},
      {"YWJj", "abc"},
      {"YWJj===", "abc"},
      {"YQ", "a"},
      {"YQ==", "a"},
      {"Y", ""},
      {"", ""},
      {"\tYW\r\nJj ", "abc"},
      {"YQ=*garbage", "a"},
      {"+/+/", "\xfb\xff\xbf"},
      {"YQ*", std::nullopt},
      {"YW-j", std::nullopt},
      {"YW_j", std::nullopt},
      {"YW\xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string text = c.in;  // decoded in place
    auto r = decode_chunk_base64(text);
    if (!c.out) {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error().message, "bad base64");
    } else {
      ASSERT_TRUE(r) << c.in;
      EXPECT_EQ(std::string(r->begin(), r->end()), *c.out) << c.in;
    }
  }
}

TEST(UpdateProgress, Percent) {
  struct Case {
    std::uint64_t received, total;
    std::int32_t percent;
  } cases[] = {
      {0, 0, -1}, {5, 0, -1}, {1, 3, 33}, {2, 3, 67}, {3, 3, 100}, {4, 3, 100},
      {1, 200, 1}, {1, 201, 0}, {0, 10, 0}, {~0ull, 1, 100},
  };
  for (const auto& c : cases) EXPECT_EQ(update_percent(c.received, c.total), c.percent) << c.received << "/" << c.total;
  EXPECT_EQ(update_progress(2, 3).dump(), R"({"received":2,"total":3,"percent":67})");
}

// ---- the commands, on an application without a loop ----

struct Replies {
  std::mutex mu;
  std::vector<std::pair<bool, std::string>> got;
};

class CaptureSink final : public framework::ReplySink {
 public:
  explicit CaptureSink(std::shared_ptr<Replies> r) : r_(std::move(r)) {}
  void send(bool ok, std::string text) override {
    std::lock_guard lk(r_->mu);
    r_->got.emplace_back(ok, std::move(text));
  }

 private:
  std::shared_ptr<Replies> r_;
};

struct Reply {
  bool ok;
  json value;      // when ok
  std::string error;
};

// Each case has its own temporary folder; TMPDIR points there.
class UpdateCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* t = std::getenv("TMPDIR")) saved_tmpdir = t;
    std::string tmpl = (fs::temp_directory_path() / "velmo-update-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    ::setenv("TMPDIR", root.c_str(), 1);
    app.manage(UpdateSlot{});
  }
  void TearDown() override {
    if (saved_tmpdir) ::setenv("TMPDIR", saved_tmpdir->c_str(), 1);
    else ::unsetenv("TMPDIR");
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  template <class F>
  Reply run(F body, const char* command, json args) {
    auto replies = std::make_shared<Replies>();
    body(Call(command, std::move(args), framework::Window(), app,
              framework::Responder(std::make_unique<CaptureSink>(replies))));
    EXPECT_EQ(replies->got.size(), 1u) << command;
    if (replies->got.empty()) return {false, nullptr, "no reply"};
    auto [ok, text] = replies->got[0];
    if (ok) return {true, json::parse(text), ""};
    return {false, nullptr, text};
  }
  Reply begin(json args) { return run(velmo_update_begin, "velmo_update_begin", std::move(args)); }
  Reply chunk(std::string data) { return run(velmo_update_chunk, "velmo_update_chunk", {{"data", data}}); }
  Reply install(Verifier v) {
    return run([&](Call c) { update_install_with(std::move(c), v); }, "velmo_update_install", json::object());
  }
  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static Verifier accept_all() {
    return [](const fs::path&) { return Result<void>::success(); };
  }

  fs::path root;
  std::optional<std::string> saved_tmpdir;
  App app = App::without_loop(AppContext{});
};

TEST_F(UpdateCommands, BeginCreatesTheSanitizedFileInThePrivateFolder) {
  auto r = begin({{"filename", "../../downloads/Setup.EXE"}, {"total", 3u}});
  ASSERT_TRUE(r.ok) << r.error;
  const fs::path expected = root / "velmo-update" / "Setup.EXE";
  EXPECT_EQ(r.value, expected.string());
  EXPECT_TRUE(fs::is_regular_file(expected));
  EXPECT_EQ(fs::file_size(expected), 0u);
  struct stat st {};
  ASSERT_EQ(::stat((root / "velmo-update").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto slot = app.state<UpdateSlot>();
  ASSERT_TRUE(slot->pending);
  EXPECT_EQ(slot->pending->total, 3u);
  EXPECT_EQ(slot->pending->received, 0u);
}

TEST_F(UpdateCommands, BeginCreatesAMissingTemporaryFolder) {
  const fs::path missing = root / "not" / "yet";
  ::setenv("TMPDIR", missing.c_str(), 1);
  auto r = begin({{"filename", "a.deb"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, (missing / "velmo-update" / "a.deb").string());
  EXPECT_TRUE(fs::is_regular_file(missing / "velmo-update" / "a.deb"));
}

TEST_F(UpdateCommands, BeginRefusals) {
  struct Case {
    json args;
    std::string error;  // a prefix of the reply
  } cases[] = {
      {{{"filename", "....exe"}}, "unsupported installer kind"},
      {{{"filename", "notes.txt"}}, "unsupported installer kind"},
      {{{"filename", "dir/"}}, "bad installer name"},
      {{{"filename", std::string(129, 'a')}}, "bad installer name"},
  };
  for (const auto& c : cases) {
    auto r = begin(c.args);
    ASSERT_FALSE(r.ok) << c.args;
    EXPECT_EQ(r.error, c.error);
  }
  EXPECT_FALSE(fs::exists(root / "velmo-update")) << "a refused name creates nothing";
  // Argument errors come from the framework's decoders and name the key.
  for (json args : {json{{"total", 1u}}, json{{"filename", "a.deb"}, {"total", -1}},
                    json{{"filename", "a.deb"}, {"total", 1.5}}, json{{"filename", "a.deb"}, {"total", "3"}}}) {
    auto r = begin(args);
    ASSERT_FALSE(r.ok) << args;
    EXPECT_NE(r.error.find(args.contains("filename") ? "total" : "filename"), std::string::npos) << r.error;
  }
  auto null_total = begin({{"filename", "a.deb"}, {"total", nullptr}});
  ASSERT_TRUE(null_total.ok) << null_total.error;
  EXPECT_EQ(app.state<UpdateSlot>()->pending->total, 0u);
}

TEST_F(UpdateCommands, BeginRefusesAFolderOthersCouldSwapFilesIn) {
  const fs::path elsewhere = root / "elsewhere";
  fs::create_directory(elsewhere);
  fs::create_directory_symlink(elsewhere, root / "velmo-update");
  auto r = begin({{"filename", "a.deb"}});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  fs::remove(root / "velmo-update");

  fs::create_directory(root / "velmo-update");
  fs::permissions(root / "velmo-update", fs::perms::all);
  ASSERT_TRUE(begin({{"filename", "a.deb"}}).ok);
  EXPECT_EQ(fs::status(root / "velmo-update").permissions() & fs::perms::all, fs::perms::owner_all);

  // A link planted under the installer's own name is not written through.
  const fs::path target = root / "target";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, root / "velmo-update" / "b.deb");
  EXPECT_FALSE(begin({{"filename", "b.deb"}}).ok);
  EXPECT_EQ(contents(target), "keep");
}

TEST_F(UpdateCommands, ChunksAppendAndCount) {
  EXPECT_EQ(chunk("YQ").error, "no download in progress");
  auto b = begin({{"filename", "a.deb"}, {"total", 4u}});
  ASSERT_TRUE(b.ok);
  const fs::path file = b.value.get<std::string>();
  EXPECT_EQ(chunk("YW Jj\n").value, 3);
  EXPECT_EQ(chunk("Y").value, 3) << "no byte, still a reply";
  EXPECT_EQ(chunk("YQ*").error, "bad base64");
  EXPECT_EQ(chunk("ZA==").value, 4);
  EXPECT_EQ(contents(file), "abcd");

  // A second begin replaces the first; its file stays, chunks go to the new one.
  auto b2 = begin({{"filename", "b.deb"}});
  EXPECT_EQ(chunk("eHl6").value, 3);
  EXPECT_EQ(contents(file), "abcd");
  EXPECT_EQ(contents(b2.value.get<std::string>()), "xyz");

  // A removed file: the system's text, and the count stays.
  fs::remove(b2.value.get<std::string>());
  auto gone = chunk("YQ");
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.error, std::generic_category().message(ENOENT));
  EXPECT_FALSE(fs::exists(b2.value.get<std::string>())) << "append never creates";
  EXPECT_EQ(app.state<UpdateSlot>()->pending->received, 3u);
  EXPECT_EQ(install(accept_all()).error, "incomplete download");
}

TEST_F(UpdateCommands, InstallChecksBeforeAnythingStarts) {
  EXPECT_EQ(install(accept_all()).error, "no download in progress");
  ASSERT_TRUE(begin({{"filename", "a.deb"}}).ok);
  EXPECT_EQ(install(accept_all()).error, "incomplete download") << "empty file, no total";

  ASSERT_TRUE(begin({{"filename", "a.deb"}, {"total", 10u}}).ok);
  ASSERT_EQ(chunk("YWJjZGVmZ2hpamts").value, 12);
  int verified = 0;
  Verifier counting = [&](const fs::path&) {
    ++verified;
    return Result<void>::success();
  };
  EXPECT_EQ(install(counting).error, "size mismatch");
  EXPECT_EQ(verified, 0);

  const fs::path name = root / "velmo-update" / "Setup.EXE";
  ASSERT_TRUE(begin({{"filename", "Setup.EXE"}, {"total", 3u}}).ok);
  ASSERT_EQ(chunk("YWJj").value, 3);
  // The check sees the file in a fresh private folder of its own, where the name that begin
  // and chunk write no longer reaches it.
  fs::path checked;
  bool name_gone = false;
  fs::perms checked_mode{}, folder_mode{};
  auto refused = install([&](const fs::path& p) {
    checked = p;
    name_gone = !fs::exists(name);
    checked_mode = fs::status(p).permissions();
    folder_mode = fs::status(p.parent_path()).permissions();
    return Result<void>(make_error("bad"));
  });
  EXPECT_EQ(refused.error, "installer signature invalid");
  EXPECT_EQ(checked.filename(), "Setup.EXE");
  EXPECT_EQ(checked.parent_path().parent_path(), root / "velmo-update");
  EXPECT_NE(checked.parent_path(), root / "velmo-update");
  EXPECT_TRUE(name_gone);
  EXPECT_EQ(folder_mode, fs::perms::owner_all);
  EXPECT_EQ(checked_mode & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write), fs::perms::none);
  // Refused: the download is back as it was, and the install's folder is gone.
  EXPECT_EQ(contents(name), "abc");
  EXPECT_EQ(fs::status(name).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(checked.parent_path()));
  EXPECT_EQ(chunk("ZA").value, 4) << "the page can go on";
  ASSERT_TRUE(begin({{"filename", "Setup.EXE"}, {"total", 3u}}).ok);
  ASSERT_EQ(chunk("YWJj").value, 3);
  // Genuine, but nothing here runs it: a start failure, and no exit thread.
  EXPECT_EQ(install(accept_all()).error, "Failed to start installer: a Windows installer cannot run on this system");
  EXPECT_TRUE(app.state<UpdateSlot>()->pending) << "install leaves the slot as it was";
  EXPECT_FALSE(app.state<UpdateSlot>()->pending->installed);
  EXPECT_EQ(contents(name), "abc") << "a start failure puts it back too";
}

TEST_F(UpdateCommands, PoisonedSlotRefusesEverything) {
  ASSERT_TRUE(begin({{"filename", "a.deb"}}).ok);
  auto slot = app.state<UpdateSlot>();
  try {
    UpdateSlotLock lock(*slot);
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(begin({{"filename", "b.deb"}}).error, "state poisoned");
  EXPECT_EQ(chunk("YQ").error, "state poisoned");
  EXPECT_EQ(install(accept_all()).error, "state poisoned");
}

TEST_F(UpdateCommands, WithoutTheSlotEveryCommandSaysSo) {
  App bare = App::without_loop(AppContext{});
  std::swap(app, bare);
  for (auto r : {begin({{"filename", "a.deb"}}), chunk("YQ"), install(accept_all())}) {
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
  }
}

}  // namespace
}  // namespace velmo::shell
