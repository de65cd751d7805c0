// Test support: a throwaway CA and the emulated application host (host.py) as a child process.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace signin_test {

namespace fs = std::filesystem;
using nlohmann::json;

// A fresh folder under the temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "signin-net-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline int run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The CA and the leaf certificate the host serves: the sandbox's own when the test runs in
// tests/support/sandbox.sh, else a pair that make_certs.sh makes once per process.
struct Certs {
  fs::path ca, leaf, key;
};
inline const Certs& certs() {
  static TempDir own;
  static const Certs made = [] {
    const char* ca = std::getenv("SANDBOX_CA_CERT");
    const char* leaf = std::getenv("SANDBOX_LEAF_CERT");
    const char* key = std::getenv("SANDBOX_LEAF_KEY");
    if (ca && *ca && leaf && *leaf && key && *key) return Certs{ca, leaf, key};
    run({"sh", std::string(SIGNIN_NET_TEST_DIR) + "/make_certs.sh", own.path().string()});
    return Certs{own.path() / "ca.crt", own.path() / "leaf.crt", own.path() / "leaf.key"};
  }();
  return made;
}

// Loopback tests must reach the host directly, whatever proxy the runner's environment names.
inline void no_proxies() {
  for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
}

// Starts argv in the background and waits up to 15 s for it to make the file `ready`.
// The child's id, or 0 when it did not start or never got ready (it is ended then).
inline pid_t spawn_until_ready(std::vector<std::string> argv, const fs::path& ready) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!fs::exists(ready)) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pid;
}

// host.py serving `script` on 127.0.0.1:`port` (0: a free one). Stopped on destruction.
class Host {
 public:
  static std::unique_ptr<Host> start(const json& script, int port = 0) {
    auto h = std::unique_ptr<Host>(new Host());
    const fs::path script_file = h->dir_.path() / "script.json";
    std::ofstream(script_file) << script.dump();
    const fs::path ready = h->dir_.path() / "ready";
    h->log_ = h->dir_.path() / "requests.log";
    h->pid_ = spawn_until_ready({"python3",
                                 std::string(SIGNIN_NET_TEST_DIR) + "/host.py",
                                 "--cert", certs().leaf.string(),
                                 "--key", certs().key.string(),
                                 "--script", script_file.string(),
                                 "--log", h->log_.string(),
                                 "--ready", ready.string(),
                                 "--port", std::to_string(port)},
                                ready);
    if (h->pid_ == 0) return nullptr;
    std::ifstream(ready) >> h->port_;
    return h;
  }

  ~Host() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  int port() const { return port_; }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

  // Every request received so far, in order.
  std::vector<json> requests() const {
    std::vector<json> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }

 private:
  Host() = default;
  TempDir dir_;
  fs::path log_;
  pid_t pid_ = 0;
  int port_ = 0;
};

inline json reply(int status, json body) { return json{{"status", status}, {"json", std::move(body)}}; }
inline json raw_reply(int status, std::string body) { return json{{"status", status}, {"body", std::move(body)}}; }

}  // namespace signin_test
