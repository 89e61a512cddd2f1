// Letters: the tiny printf, and the rules of the debug-text line list (line
// feeds, tabs, wrapping at the screen width and at 254 bytes, scrolling).
#include <cstring>
#include <string>

#include "platform/drawing/drawing.h"
#include "support/toy_fixture.h"

namespace {

std::u32string lineText(int32_t k) {
  uint32_t buffer[300];
  int32_t n = plat::debugLineText(k, buffer, 300);
  return std::u32string(buffer, buffer + n);
}

// UTF-8 to code points, enough for the well-formed text of the toy's own
// strings; written here, apart from the platform's decoder it checks.
std::u32string codePoints(const char* p, size_t length) {
  std::u32string out;
  for (const char* end = p + length; p < end;) {
    const auto b = static_cast<unsigned char>(*p);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? b : b & (0x7Fu >> n);
    for (int i = 1; i < n; ++i) cp = cp << 6 | (static_cast<unsigned char>(p[i]) & 0x3Fu);
    out += cp;
    p += n;
  }
  return out;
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
  ASSERT_EQ(plat::debugLineCount(), helpLineCount + 1);
  // Each of view's help lines, one debug line each, without its line feed;
  // the last shows the cost rate, the others the frame count.
  for (int32_t k = 0; k < helpLineCount; ++k) {
    char line[256];
    const int32_t value = k == helpLineCount - 1 ? costRate : frameCount;
    const int32_t n = plat::formatInts(line, sizeof line, helpLines[k], &value, 1);
    ASSERT_GT(n, 0);
    ASSERT_EQ(line[n - 1], '\n') << "help line " << k;
    EXPECT_EQ(lineText(k), codePoints(line, static_cast<size_t>(n - 1))) << "help line " << k;
  }
  EXPECT_NE(lineText(helpLineCount - 2).find(U"42"), std::u32string::npos) << "the frame count shows";
  EXPECT_NE(lineText(helpLineCount - 1).find(U"-3"), std::u32string::npos) << "the cost rate shows";
  EXPECT_EQ(lineText(helpLineCount), U"");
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
  const std::u32string checked = codePoints(plat::lettersDrawn, std::strlen(plat::lettersDrawn));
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
