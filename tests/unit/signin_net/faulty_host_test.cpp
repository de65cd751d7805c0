// The client against a host that fails in every way a network or a hostile host can, all
// at once: each call ends with its outcome within the client's own deadlines, and neither
// the client's memory nor what the host manages to send grows with what the host offers.
#include "velmo/signin/sso_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_fixture.h"

namespace velmo::signin {
namespace {

using signin_test::json;
namespace fs = std::filesystem;

// faulty_host.py with one port for each fault. Stopped on destruction.
class FaultyHost {
 public:
  static std::unique_ptr<FaultyHost> start(const std::vector<std::string>& faults) {
    auto h = std::unique_ptr<FaultyHost>(new FaultyHost());
    const fs::path ready = h->dir_.path() / "ready";
    h->log_ = h->dir_.path() / "connections.log";
    std::vector<std::string> argv = {"python3", std::string(SIGNIN_NET_TEST_DIR) + "/faulty_host.py",
                                     "--cert", signin_test::certs().leaf.string(),
                                     "--key", signin_test::certs().key.string(),
                                     "--ready", ready.string(),
                                     "--log", h->log_.string()};
    argv.insert(argv.end(), faults.begin(), faults.end());
    h->pid_ = signin_test::spawn_until_ready(argv, ready);
    if (h->pid_ == 0) return nullptr;
    std::ifstream in(ready);
    h->ports_ = json::parse(in);
    return h;
  }
  ~FaultyHost() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  std::string origin(const std::string& fault) const {
    return "https://127.0.0.1:" + std::to_string(ports_.at(fault).get<int>());
  }
  // The host's account of each ended connection: fault -> {"sent", "seconds"}.
  std::map<std::string, json> connections() const {
    std::map<std::string, json> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      json entry = json::parse(line);
      out[entry["fault"].get<std::string>()] = entry;
    }
    return out;
  }

 private:
  FaultyHost() = default;
  signin_test::TempDir dir_;
  fs::path log_;
  json ports_;
  pid_t pid_ = 0;
};

// From /proc/self/status, in bytes: "VmRSS" now, or "VmHWM", the peak since reset_peak_rss().
std::size_t rss_field(const std::string& name) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1)) * 1024;
  }
  return 0;
}
bool reset_peak_rss() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5" << std::flush); }

constexpr double kMiB = 1024.0 * 1024.0;

const char* word(std::optional<NetError> e) {
  if (!e) return "ok";
  switch (*e) {
    case NetError::Refused: return "Refused";
    case NetError::Unavailable: return "Unavailable";
    case NetError::BadReply: return "BadReply";
  }
  return "?";
}

TEST(SigninClientStress, FaultyHost) {
  const struct {
    std::string fault;
    std::optional<NetError> want;
    bool head_comes;  // the client's bound: the head's deadline, or the head's and the body's
  } cases[] = {
      {"sound", std::nullopt, true},
      {"reset", NetError::Unavailable, false},
      {"close", NetError::Unavailable, false},
      {"no-head", NetError::Unavailable, false},
      {"endless-head", NetError::Unavailable, false},
      {"trickle", NetError::BadReply, true},
      {"huge", NetError::BadReply, true},
      {"brackets", NetError::BadReply, true},
      {"deep", NetError::BadReply, true},
      {"bad-utf8", NetError::BadReply, true},
      {"nul-after", NetError::BadReply, true},
      {"nul-inside", NetError::BadReply, true},
  };
  std::vector<std::string> faults;
  for (const auto& c : cases) faults.push_back(c.fault);
  auto host = FaultyHost::start(faults);
  ASSERT_TRUE(host);
  signin_test::no_proxies();

  struct Outcome {
    std::optional<NetError> got;
    double seconds = 0;
  };
  std::vector<Outcome> outcomes(faults.size());
  ASSERT_TRUE(reset_peak_rss());
  const std::size_t rss_before = rss_field("VmRSS");
  {
    std::vector<std::jthread> calls;
    for (std::size_t i = 0; i < faults.size(); ++i) {
      calls.emplace_back([&, i] {
        auto client = new_signin_client_at(host->origin(faults[i]), signin_test::certs().ca);
        const auto t0 = std::chrono::steady_clock::now();
        auto r = refresh_session(*client, "rt");
        outcomes[i].seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!r) outcomes[i].got = r.error();
      });
    }
  }
  const double peak_growth = static_cast<double>(rss_field("VmHWM") - rss_before) / kMiB;

  // Every client is gone, so every connection ends; the host logs each as it does.
  std::map<std::string, json> sent;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while ((sent = host->connections()).size() < faults.size() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  const double slack = 3.0;
  const double head_bound = std::chrono::duration<double>(REQUEST_TIMEOUT).count() + slack;
  const double body_bound = 2 * std::chrono::duration<double>(REQUEST_TIMEOUT).count() + slack;
  for (std::size_t i = 0; i < faults.size(); ++i) {
    const auto& c = cases[i];
    const auto& o = outcomes[i];
    EXPECT_EQ(o.got, c.want) << c.fault;
    EXPECT_LT(o.seconds, c.head_comes ? body_bound : head_bound) << c.fault;
    ASSERT_TRUE(sent.count(c.fault)) << c.fault << ": the host never ended its connection";
    // The host offers 200 MB: what it got out is the 1 MiB limit plus the sockets' buffers.
    EXPECT_LT(sent[c.fault]["sent"].get<double>(), 32 * kMiB) << c.fault;
    std::printf("[figures] %-12s %-11s %6.2f s  host sent %10.0f bytes\n", c.fault.c_str(), word(o.got),
                o.seconds, sent[c.fault]["sent"].get<double>());
  }
  std::printf("[figures] peak resident memory growth %.1f MiB\n", peak_growth);
  EXPECT_LT(peak_growth, 64.0);
}

}  // namespace
}  // namespace velmo::signin
