// Letters: the tiny printf, and the rules of the debug-text line list (line
// feeds, tabs, wrapping at the screen width and at 254 bytes, scrolling).
#include <string>

#include "platform/internal.h"
#include "support/toy_fixture.h"

namespace {

std::u32string lineText(int32_t k) {
  uint32_t buffer[300];
  int32_t n = plat::debugLineText(k, buffer, 300);
  return std::u32string(buffer, buffer + n);
}

TEST(FormatInts, FormatsLikePrintfForItsConversions) {
  const struct {
    const char* format;
    int32_t a, b;
    const char* want;
  } cases[] = {
      {"%d,%d ", 7, 25000, "7,25000 "},
      {"%d,%d ", 4999, INT32_MIN, "4999,-2147483648 "},
      {"%d,%d ", 0, INT32_MAX, "0,2147483647 "},
      {"総カウント　%d\n", -5, 0, "総カウント　-5\n"},
      {"100%% %d", 1, 2, "100% 1"},
      {"no conversions", 1, 2, "no conversions"},
  };
  for (const auto& c : cases) {
    char out[64];
    const int32_t args[2] = {c.a, c.b};
    int32_t n = plat::formatInts(out, sizeof out, c.format, args, 2);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.want);
  }
  char tiny[5];
  const int32_t big[2] = {123456789, 0};
  EXPECT_EQ(plat::formatInts(tiny, sizeof tiny, "%d", big, 2), 4) << "truncated, still terminated";
  EXPECT_STREQ(tiny, "1234");
}

class DebugTextTest : public ToyTest {};

TEST_F(DebugTextTest, HelpLinesFillFourteenLinesAndLeaveAnEmptyCurrentLine) {
  frameCount = 42;
  costRate = -3;
  drawFrame();
  ASSERT_EQ(plat::debugLineCount(), 15);
  EXPECT_EQ(lineText(0), U"F1　ヘルプ等");
  EXPECT_EQ(lineText(2), U"F3　コスト倍率0（大きいほど点の生存時間が短くなる）");
  EXPECT_EQ(lineText(9), U"F11 x.jpgで画像保存");
  EXPECT_EQ(lineText(10), U"A x.pngで画像保存。背景は透過色");
  EXPECT_EQ(lineText(12), U"総カウント　42");
  EXPECT_EQ(lineText(13), U"コスト　-3");
  EXPECT_EQ(lineText(14), U"");
}

TEST_F(DebugTextTest, TabsLineFeedsAndTheWidthLimit) {
  clearDebugText();
  addDebugText("a\tb\nc", 0);
  EXPECT_EQ(lineText(0), U"a    b");
  EXPECT_EQ(lineText(1), U"c");
  // Half-width letters are 8 px: 159 fit, the 160th would reach 1280.
  clearDebugText();
  addDebugText(std::string(200, 'W').c_str(), 0);
  ASSERT_EQ(plat::debugLineCount(), 2);
  EXPECT_EQ(lineText(0).size(), 159u);
  EXPECT_EQ(lineText(1).size(), 41u);
  // Full-width letters are 16 px: 79 fit.
  clearDebugText();
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "あ";
  addDebugText(wide.c_str(), 0);
  EXPECT_EQ(lineText(0).size(), 79u);
  EXPECT_EQ(lineText(1).size(), 21u);
}

TEST_F(DebugTextTest, ByteLimitNeverSplitsATwoByteCharacter) {
  // On a wide enough screen the 254-byte limit is what breaks the line.
  plat::resetDebugText();
  std::string text(253, 'a');
  text += "あb";
  plat::appendDebugText(text.data(), static_cast<int32_t>(text.size()), 100000, 60);
  ASSERT_EQ(plat::debugLineCount(), 2);
  EXPECT_EQ(lineText(0), std::u32string(253, U'a'));
  EXPECT_EQ(lineText(1), U"あb");
  plat::resetDebugText();
  text.assign(254, 'a');
  text += "c";
  plat::appendDebugText(text.data(), static_cast<int32_t>(text.size()), 100000, 60);
  EXPECT_EQ(lineText(0).size(), 254u);
  EXPECT_EQ(lineText(1), U"c");
}

TEST_F(DebugTextTest, SixtyLinesAtMostThenTheTopScrollsAway) {
  clearDebugText();
  for (int32_t i = 0; i < 70; ++i) addDebugText("L%d\n", i);
  ASSERT_EQ(plat::debugLineCount(), 60);
  EXPECT_EQ(lineText(0), U"L11");
  EXPECT_EQ(lineText(58), U"L69");
  EXPECT_EQ(lineText(59), U"");
  // Drawn at y = 16 k: the last text line's letters sit in rows 928..943.
  clearDrawTarget();
  flipScreen();
  Box black = boxOf(backBuffer, makeColor(0, 0, 0));
  EXPECT_LE(black.top, 3);
  EXPECT_GE(black.bottom, 58 * 16 + 8);
  EXPECT_LE(black.bottom, 59 * 16);
}

TEST_F(DebugTextTest, NothingIsDrawnWithoutTextSinceTheClear) {
  clearDebugText();
  clearDrawTarget();
  flipScreen();
  EXPECT_EQ(boxOf(backBuffer, makeColor(0, 0, 0)).count, 0);
}


// The face is checked at start-up against lettersDrawn: every letter the help
// overlay and the labels put on the screen must be among them.
TEST_F(DebugTextTest, EveryLetterDrawnIsAmongTheLettersTheFaceIsCheckedFor) {
  std::u32string checked;
  for (const char* p = plat::lettersDrawn; *p;) {
    // UTF-8 to code points, enough for the well-formed text of the constant.
    const auto b = static_cast<unsigned char>(*p);
    const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? b : b & (0x7Fu >> length);
    for (int i = 1; i < length; ++i) cp = cp << 6 | (static_cast<unsigned char>(p[i]) & 0x3Fu);
    checked += cp;
    p += length;
  }
  frameCount = -1234567890;  // every digit and the minus sign
  costRate = INT32_MIN;
  drawFrame();
  char label[64];
  const int32_t args[2] = {4999, -2147483647};
  const int32_t n = plat::formatInts(label, sizeof label, "%d,%d ", args, 2);
  std::u32string shown(label, label + n);
  for (int32_t k = 0; k < plat::debugLineCount(); ++k) shown += lineText(k);
  for (char32_t cp : shown) {
    EXPECT_NE(checked.find(cp), std::u32string::npos) << "U+" << std::hex << uint32_t(cp);
  }
}
}  // namespace
