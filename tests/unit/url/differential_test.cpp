// Our parser against the URL Standard's parser in Node.js, run as a child
// process: the conformance inputs and generated ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "test_support.h"

namespace velmo::url {
namespace {

using nlohmann::json;

std::optional<std::filesystem::path> find_on_path(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// Runs node on [[input, base], ...] and gives its results, one per case.
std::optional<json> run_node(const std::filesystem::path& node, const json& cases) {
  char name[] = "/tmp/velmo-url-diff-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return std::nullopt;
  close(fd);
  {
    std::ofstream f(name, std::ios::binary);
    f << cases.dump();
  }
  const std::string command = "'" + node.string() + "' '" VELMO_NODE_URL_SCRIPT "' < '" + name + "'";
  std::string output;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    if (pclose(p) != 0) output.clear();
  }
  std::remove(name);
  if (output.empty()) return std::nullopt;
  return json::parse(output, nullptr, false);
}

// Inputs that stress the host parser and the parts around it.
json generated_inputs() {
  const char* schemes[] = {"http", "HTTPS", "wss", "ftp", "file", "foo", "Sc"};
  const char* hosts[] = {
      "Example.COM", "app.velmo.io", "APP.VELMO.IO.", "b\xC3\xBC" "cher.de", "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3.com",
      "xn--bcher-kva.de", "XN--BCHER-KVA.de", "fa\xC3\x9F.de", "\xCE\xA3\xCE\xAF\xCF\x83.gr", "0x7f.0.0.1", "0177.1",
      "4294967295", "4294967296", "1.2.3.4.5", "1.2.3", "0x", "09", "1.2.3.09", "1.0x.3", "0X7F.1.", "1..2",
      "[::1]", "[1:0:0:2::3:0]", "[::ffff:192.168.0.1]", "[0:0::0:0:8]", "[1::2::3]", "[::1.2.3.4.5]", "[FFFF::]",
      "a%41", "%7F", "a..b", "-a-", "ab--c", "\xD8\xA7\xD9\xA1", "1.\xD7\x90", "\xD7\x90.1a", "1\xD7\x90.b",
      "xn--", "xn--a.b", "xn--zca.de", "\xC2\xAD", "\xE2\x80\x8Dx", "ex%2eample", "a\xE3\x80\x82" "b", "%E2%98%83",
      "\xE2\x98\x83", "a<b", "a^b", "a|b", "a%b", "a%25b", "a b", "a*b", "localhost", "LOCALHOST", "",
  };
  const char* userinfos[] = {"user@", "u:p@", "a@b@", ":@", "us er:p%@", "\xC3\xA9:\xC3\xA9@", "u;:=@"};
  const char* ports[] = {":", ":80", ":443", ":21", ":0", ":0080", ":65535", ":65536", ":8443", ":8a"};
  const char* paths[] = {"/a/../b", "/%2e%2E/c/%2e", "\\x\\y", "/a b?c d#e f", "?'q'<>", "#`x` {}", "/C|/x",
                         "/./a/./../", "/\xF0\x9F\x98\x80?\xF0\x9F\x98\x80#\xF0\x9F\x98\x80", ("/a\x01" "b")};
  json out = json::array();
  auto add = [&](const std::string& s) { out.push_back(json::array({s, nullptr})); };
  for (const char* scheme : schemes) {
    const std::string start = std::string(scheme) + "://";
    for (const char* host : hosts) {
      add(start + host + "/p");
      for (const char* u : userinfos) add(start + u + host + "/");
      for (const char* p : ports) add(start + host + p + "/");
      for (const char* p : paths) add(start + host + p);
    }
  }
  for (const char* s : {"\x01\x1F https://h/ \x7F", "\t https://h/ \n", "ht\ntp://h\t/a\r", "https:\\\\h\\a",
                              "https:h", "https:/h", "https:///h", "file:c:\\x", "file:///C|/../x", "file://h/C:/a/..",
                              "foo:/.//p", "foo:opaque path ", "about:blank#x", "javascript:alert(1)"})
    add(s);
  return out;
}

// Where the two parsers differ for a reason outside our code, with the reason.
struct KnownDifference {
  const char* host;
  const char* reason;
};
const KnownDifference kKnownDifferences[] = {
    {"1\xD7\x90.b",
     "Bidi Rule, first character of a right-to-left label that begins with a digit: this ICU (72, Unicode 15.0) "
     "refuses it as UTS #46 of its time says; newer ICU builds accept it"},
};

const KnownDifference* known_difference(const std::string& input, bool ours_ok) {
  if (ours_ok) return nullptr;  // every known case is one that we refuse
  for (const auto& k : kKnownDifferences)
    if (input.find(k.host) != std::string::npos) return &k;
  return nullptr;
}

std::string describe(const json& c) { return c[0].dump() + (c[1].is_null() ? "" : " base " + c[1].dump()); }

// Compares every case; reports each disagreement and gives how many agreed.
int compare_all(const json& cases, const json& theirs) {
  int agreed = 0, explained = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json& c = cases[i];
    std::optional<Url> base;
    if (!c[1].is_null()) {
      auto b = Url::parse(c[1].get<std::string>());
      if (!b.ok()) continue;
      base = *b;
    }
    auto ours = Url::parse(c[0].get<std::string>(), base ? &*base : nullptr);
    const json mine = ours.ok() ? testing::components(*ours) : json(nullptr);
    if (mine == theirs[i]) {
      ++agreed;
    } else if (const auto* k = known_difference(c[0].get<std::string>(), ours.ok())) {
      ++explained;
      if (explained == 1) std::printf("known difference, %s: %s\n", describe(c).c_str(), k->reason);
    } else {
      ADD_FAILURE() << describe(c) << "\n  ours: " << mine.dump() << "\n  node: " << theirs[i].dump();
    }
  }
  if (explained) std::printf("%d inputs differ for a known reason\n", explained);
  return agreed;
}

class NodeDifferential : public ::testing::Test {
 protected:
  void SetUp() override {
    node_ = find_on_path("node");
    if (!node_) GTEST_SKIP() << "node is not on PATH: differential test against the URL Standard's parser skipped";
  }
  void run(const json& cases, const char* what) {
    auto theirs = run_node(*node_, cases);
    ASSERT_TRUE(theirs && theirs->is_array() && theirs->size() == cases.size()) << "node gave no usable answer";
    const int agreed = compare_all(cases, *theirs);
    std::printf("%s: %d of %zu inputs agree with node\n", what, agreed, cases.size());
  }
  std::optional<std::filesystem::path> node_;
};

TEST_F(NodeDifferential, ConformanceInputs) {
  json cases = json::array();
  for (const auto& c : testing::load_json("urltestdata.json")) {
    if (!c.is_object()) continue;
    cases.push_back(json::array({c["input"], c.contains("base") ? c["base"] : json(nullptr)}));
  }
  for (const auto& c : testing::load_json("toascii.json"))
    if (c.is_object()) cases.push_back(json::array({"https://" + c["input"].get<std::string>() + "/x", nullptr}));
  run(cases, "conformance");
}

TEST_F(NodeDifferential, GeneratedInputs) { run(generated_inputs(), "generated"); }

}  // namespace
}  // namespace velmo::url
