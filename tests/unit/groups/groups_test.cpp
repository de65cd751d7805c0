// The command groups that need no window, driven through their handle() as the framework
// calls them, with a sink that records the one reply.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "velmo/framework/groups.h"

namespace {

using namespace velmo::framework;
using nlohmann::json;

struct Reply {
  bool handled = false;
  bool sent = false;
  bool ok = false;
  std::string text;  // JSON on success, the error text otherwise
  json value() const { return json::parse(text); }
};

class Sink : public ReplySink {
 public:
  explicit Sink(Reply* r) : r_(r) {}
  void send(bool ok, std::string text) override {
    r_->sent = true;
    r_->ok = ok;
    r_->text = std::move(text);
  }

 private:
  Reply* r_;
};

Reply run(CommandGroup& group, const std::string& key, Payload payload = json::object()) {
  Reply reply;
  Call call(key, std::move(payload), Window{}, App{}, Responder(std::make_unique<Sink>(&reply)));
  reply.handled = group.handle(std::string_view(key).substr(key.find('|') + 1), call);
  return reply;
}

TEST(PathGroupTest, RepliesAndArgumentErrors) {
  auto group = groups::make_path_group("io.velmo.desktop.orvanta");
  EXPECT_EQ(group->name(), "path");
  struct Case {
    const char* key;
    json args;
    json expected;
  };
  const Case cases[] = {
      {"plugin:path|join", {{"paths", {"/a", "b/", "../c"}}}, "/a/c"},
      {"plugin:path|normalize", {{"path", "a//b/./c/.."}}, "a/b"},
      {"plugin:path|dirname", {{"path", "/a/b/c"}}, "/a/b"},
      {"plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, "b"},
      {"plugin:path|extname", {{"path", "x.tar.gz"}}, ".gz"},
      {"plugin:path|is_absolute", {{"path", "rel"}}, false},
      {"plugin:path|resolve", {{"paths", {"/root", "x", ".."}}}, "/root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Reply r = run(*group, c.key, c.args);
    ASSERT_TRUE(r.handled && r.sent && r.ok) << r.text;
    EXPECT_EQ(r.value(), c.expected);
  }

  Reply dir = run(*group, "plugin:path|resolve_directory", json{{"directory", "appConfig"}, {"path", "a/../b"}});
  ASSERT_TRUE(dir.ok) << dir.text;
  const std::string got = dir.value().get<std::string>();
  EXPECT_NE(got.find("/io.velmo.desktop.orvanta/b"), std::string::npos) << got;

  Reply bad = run(*group, "plugin:path|join", json{{"paths", {"a", 3}}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.text, "invalid args `paths` for command `plugin:path|join`: expected a list of texts");
  Reply unknown_dir = run(*group, "plugin:path|resolve_directory", json{{"directory", "attic"}});
  EXPECT_FALSE(unknown_dir.ok);
  EXPECT_EQ(unknown_dir.text.rfind("plugin:path|resolve_directory: ", 0), 0u);
  Reply raw = run(*group, "plugin:path|dirname", std::vector<std::uint8_t>{1, 2});
  EXPECT_FALSE(raw.ok);

  EXPECT_FALSE(run(*group, "plugin:path|delete").handled);
}

TEST(ImageGroupTest, ImagesLiveAsResourcesUntilClosed) {
  auto resources = std::make_shared<groups::ResourceTable>();
  auto images = groups::make_image_group(resources);
  auto res = groups::make_resources_group(resources);

  Reply made = run(*images, "plugin:image|new", json{{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(made.ok) << made.text;
  const json rid = made.value();
  ASSERT_TRUE(rid.is_number_unsigned());

  Reply size = run(*images, "plugin:image|size", json{{"rid", rid}});
  EXPECT_EQ(size.value(), (json{{"width", 2}, {"height", 1}}));
  Reply rgba = run(*images, "plugin:image|rgba", json{{"rid", rid}});
  EXPECT_EQ(rgba.value(), (json{1, 2, 3, 4, 5, 6, 7, 8}));

  // Two images get two ids; closing one leaves the other.
  Reply other = run(*images, "plugin:image|new", json{{"rgba", json::array()}, {"width", 0}, {"height", 0}});
  ASSERT_TRUE(other.ok) << other.text;
  EXPECT_NE(other.value(), rid);
  EXPECT_TRUE(run(*res, "plugin:resources|close", json{{"rid", rid}}).ok);
  EXPECT_FALSE(run(*res, "plugin:resources|close", json{{"rid", rid}}).ok);
  EXPECT_FALSE(run(*images, "plugin:image|size", json{{"rid", rid}}).ok);
  EXPECT_TRUE(run(*images, "plugin:image|size", json{{"rid", other.value()}}).ok);
  EXPECT_EQ(resources->size(), 1u);
}

TEST(ImageGroupTest, RefusesBadPixelsAndBytes) {
  auto resources = std::make_shared<groups::ResourceTable>();
  auto images = groups::make_image_group(resources);
  const std::pair<const char*, json> cases[] = {
      {"plugin:image|new", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}},
      {"plugin:image|new", {{"rgba", {256, 0, 0, 0}}, {"width", 1}, {"height", 1}}},
      {"plugin:image|new", {{"rgba", {0, 0, 0, 0}}, {"width", -1}, {"height", 1}}},
      {"plugin:image|new", {{"rgba", json::array()}, {"width", 4294967296ull}, {"height", 0}}},
      {"plugin:image|from_bytes", {{"bytes", {1, 2, 3}}}},
      {"plugin:image|from_path", {{"path", "/nonexistent/x.png"}}},
      {"plugin:image|rgba", {{"rid", 999}}},
  };
  for (const auto& [key, args] : cases) {
    SCOPED_TRACE(args.dump());
    Reply r = run(*images, key, args);
    EXPECT_TRUE(r.handled && r.sent);
    EXPECT_FALSE(r.ok);
  }
  EXPECT_EQ(resources->size(), 0u);
  // A raw byte payload is the encoded image itself.
  Reply raw = run(*images, "plugin:image|from_bytes", std::vector<std::uint8_t>{'n', 'o', 'p', 'e'});
  EXPECT_FALSE(raw.ok);
  EXPECT_EQ(raw.text.rfind("plugin:image|from_bytes: image: cannot decode", 0), 0u) << raw.text;
}

TEST(AppGroupTest, ReportsTheProductAndTakesListeners) {
  AppContext context;
  context.config.identifier = "io.velmo.desktop.orvanta";
  context.product_info.name = "Velmo-orvanta";
  context.product_info.version = SemVer{1, 0, 0, "", ""};
  auto group = groups::make_app_group(context);
  const std::pair<const char*, json> cases[] = {
      {"plugin:app|name", "Velmo-orvanta"},
      {"plugin:app|version", "1.0.0"},
      {"plugin:app|identifier", "io.velmo.desktop.orvanta"},
      {"plugin:app|framework_version", groups::kFrameworkVersion},
      {"plugin:app|supports_multiple_windows", true},
      {"plugin:app|register_listener", nullptr},
  };
  for (const auto& [key, expected] : cases) {
    SCOPED_TRACE(key);
    Reply r = run(*group, key, json{{"event", "back"}, {"handler", 3}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value(), expected);
  }
  EXPECT_TRUE(run(*group, "plugin:app|remove_listener", json{{"event", "back"}, {"id", 3}}).ok);
  EXPECT_FALSE(run(*group, "plugin:app|register_listener", json{{"event", "back"}}).ok);
  // Commands outside the granted set are not this group's.
  EXPECT_FALSE(run(*group, "plugin:app|app_hide").handled);
}

TEST(MenuGroupTest, EveryCommandSaysItIsNotSupported) {
  auto group = groups::make_menu_group();
  for (const char* command : {"new", "append", "popup", "set_as_windows_menu_for_nsapp", "text"}) {
    const std::string key = std::string("plugin:menu|") + command;
    Reply r = run(*group, key);
    ASSERT_TRUE(r.handled && r.sent) << key;
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, key + ": not supported on this platform");
  }
  EXPECT_FALSE(run(*group, "plugin:menu|made_up").handled);
}

}  // namespace
