#include "main/speech.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::shell {
namespace {

TEST(SpeechArgs, RateText) {
  using O = std::optional<float>;
  const struct {
    O rate;
    const char* expect;
  } cases[] = {
      {O(), "0"},     {O(0.5f), "-50"}, {O(1.25f), "25"}, {O(0.95f), "-5"},  {O(1.5f), "50"},
      {O(2.0f), "100"}, {O(5.0f), "100"}, {O(0.1f), "-90"}, {O(0.0f), "-90"}, {O(-3.0f), "-90"},
      {O(1.125f), "13"},  // halves round away from zero
      {O(0.875f), "-13"},
  };
  for (const auto& c : cases) EXPECT_EQ(speech_rate_arg(c.rate), c.expect) << (c.rate ? *c.rate : -1);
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

TEST(SpeechText, BlankMeansUnicodeWhiteSpaceOnly) {
  EXPECT_TRUE(is_blank_text(""));
  EXPECT_TRUE(is_blank_text(" \n\t\r"));
  EXPECT_TRUE(is_blank_text("\u00A0\u2003\u3000\u2028"));
  EXPECT_FALSE(is_blank_text(" a "));
  EXPECT_FALSE(is_blank_text("\u200B"));  // zero width space is not White_Space
  // Four hundred blanks then words: the cut part alone is blank.
  EXPECT_TRUE(is_blank_text(cut_speech_text(std::string(400, ' ') + "words")));
}

}  // namespace
}  // namespace velmo::shell
