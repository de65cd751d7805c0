#include "main/speech.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "velmo/text/utf8.h"

namespace velmo::shell {
namespace {

// The rate as a page sends it, through the command's decoder, to the tool's argument.
TEST(SpeechArgs, RateText) {
  const struct {
    nlohmann::json rate;
    const char* expect;
  } cases[] = {
      {nullptr, "0"}, {0.5, "-50"}, {1.25, "25"}, {0.95, "-5"}, {1.5, "50"},
      {2, "100"},     {5, "100"},   {0.1, "-90"}, {0, "-90"},   {-3, "-90"},
      {1.125, "13"},  // halves round away from zero
      {0.875, "-13"},
      {1e39, "100"},  // beyond single precision: an infinity
      {-1e39, "-90"},
  };
  for (const auto& c : cases) {
    const framework::Call call("tts_speak", nlohmann::json{{"rate", c.rate}}, framework::Window(), framework::App(),
                               framework::Responder());
    auto rate = framework::arg_opt_f32(call, "rate");
    ASSERT_TRUE(rate) << c.rate << ": " << rate.error().message;
    EXPECT_EQ(speech_rate_arg(*rate), c.expect) << c.rate;
  }
  EXPECT_EQ(speech_rate_arg(std::nullopt), "0");
}

TEST(SpeechArgs, LanguageAndArgumentList) {
  using V = std::vector<std::string>;
  using O = std::optional<std::string>;
  const struct {
    O lang;
    V expect;
  } cases[] = {
      {O("fa-IR"), {"-r", "0", "-l", "fa", "--", "-x"}},
      {O("pt_BR"), {"-r", "0", "-l", "pt", "--", "-x"}},
      {O("en"), {"-r", "0", "-l", "en", "--", "-x"}},
      {O(""), {"-r", "0", "-l", "", "--", "-x"}},
      {O("-fa"), {"-r", "0", "-l", "", "--", "-x"}},
      {O(), {"-r", "0", "--", "-x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(speak_arguments(std::nullopt, c.lang, "-x"), c.expect);
}

TEST(SpeechText, CutAtFourHundredCharactersNotBytes) {
  const std::string ascii(500, 'a');
  EXPECT_EQ(cut_speech_text(ascii), std::string(400, 'a'));
  std::string persian;
  for (int i = 0; i < 450; ++i) persian += "\u0633";  // two bytes each
  EXPECT_EQ(cut_speech_text(persian).size(), 800u);
  std::string wide;
  for (int i = 0; i < 401; ++i) wide += "\U0001F600";  // four bytes each
  EXPECT_EQ(cut_speech_text(wide).size(), 1600u);
  EXPECT_EQ(cut_speech_text("  short  "), "  short  ");
}

TEST(SpeechText, OnlyTheCutPartIsJudgedBlank) {
  // Four hundred blanks then words: the cut part alone is blank.
  EXPECT_TRUE(text::is_blank(cut_speech_text(std::string(400, ' ') + "words")));
  EXPECT_FALSE(text::is_blank(cut_speech_text(std::string(399, ' ') + "words")));
}

// The cancel and the speaking child get standard input, output and error only, whatever
// the program holds open. The stand-in tool lists its descriptors; 3 is the listing's own.
TEST(SpeechChildren, GetNoDescriptorOfTheProgram) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "velmo-speech-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  std::ofstream(dir / "spd-say") << "#!/bin/sh\nls /proc/self/fd > \"$0.fds$1.tmp\" && mv \"$0.fds$1.tmp\" \"$0.fds$1\"\n";
  fs::permissions(dir / "spd-say", fs::perms::owner_all);
  const std::string saved_path = std::getenv("PATH");
  ::setenv("PATH", (dir.string() + ":" + saved_path).c_str(), 1);
  const int held = ::open(dir.c_str(), O_RDONLY);  // not close-on-exec
  ASSERT_GE(held, 0);

  auto call = [](const char* command, nlohmann::json args) {
    return framework::Call(command, std::move(args), framework::Window(), framework::App(), framework::Responder());
  };
  tts_stop(call("tts_stop", nlohmann::json::object()));
  tts_speak(call("tts_speak", {{"text", "hi"}}));
  ::close(held);
  ::setenv("PATH", saved_path.c_str(), 1);

  auto listed = [&](const char* which) {
    const fs::path file = dir / (std::string("spd-say.fds") + which);
    for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(listed("-C"), "0\n1\n2\n3\n") << "the cancel command";
  EXPECT_EQ(listed("-r"), "0\n1\n2\n3\n") << "the speaking child";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velmo::shell
