// The desktop backend's rules: which half the environment chooses; taps
// between two passes; the screen's scale (the Linux halves' key tables are
// key_codes_test.cpp's).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop/rules/rules.h"

namespace {

using plat::DesktopKind;

// Checks the desktop rules as plain functions: strings and numbers go in, a choice or a size comes
// out, and no display is opened. Each table row is one call with its expected result. The settings
// tests build on each other: readSetting gives a verdict and a value, settingLine turns these into
// a message through the escaped echo, and the scale and cursor tests then show which value is used
// when a setting is ignored. The window and cursor tests check the rounding to whole pixels. The
// tap tests keep one Presses across several passes, since there the order of calls matters.
TEST(DesktopChoice, TheUsersChoiceThenTheVideoDriverThenNativeWaylandWhereNamed) {
  struct Case {
    const char* desktop;  // BRISOMEL_DESKTOP
    const char* driver;   // SDL_VIDEODRIVER
    const char* wayland;  // WAYLAND_DISPLAY
    DesktopKind kind;
    bool unknown;
  };
  constexpr DesktopKind x11 = DesktopKind::X11, wayland = DesktopKind::Wayland;
  // The toy's own setting is matched whole, with case and blanks counting: "X11" and "wayland "
  // are unknown, and the choice goes on as if it were unset. An empty one is not reported. In a
  // driver list the first name decides, so "x11,wayland" gives X11 even with a Wayland display
  // named, and "waylandish" does not pass for "wayland".
  const Case cases[] = {
      {nullptr, nullptr, nullptr, x11, false},  // nothing named: the X11 half says whether DISPLAY is there
      {nullptr, nullptr, "wayland-0", wayland, false},  // with or without DISPLAY (XWayland): native
      {nullptr, nullptr, "", x11, false},               // empty is unset
      {"x11", nullptr, "wayland-0", x11, false},
      {"wayland", nullptr, nullptr, wayland, false},  // the default socket, wayland-0
      {"wayland", "x11", nullptr, wayland, false},    // the toy's own setting first
      {"x11", "wayland", "wayland-0", x11, false},
      {"X11", nullptr, "wayland-0", wayland, true},  // names neither half: ignored, and said
      {"wayland ", nullptr, nullptr, x11, true},
      {"", nullptr, "wayland-0", wayland, false},
      {nullptr, "wayland", nullptr, wayland, false},
      {nullptr, "wayland,x11", nullptr, wayland, false},
      {nullptr, "x11", "wayland-0", x11, false},
      {nullptr, "x11,wayland", "wayland-0", x11, false},
      {nullptr, "waylandish", "wayland-0", x11, false},  // another driver's name, left to SDL
      {nullptr, "", "wayland-0", wayland, false},
  };
  // A std::string must not be built from a null pointer, which stands for an unset variable here.
  auto shown = [](const char* s) { return std::string(s ? s : "(unset)"); };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.desktop) + " / " + shown(c.driver) + " / " + shown(c.wayland));
    const plat::DesktopChoice choice = plat::chooseDesktop(c.desktop, c.driver, c.wayland);
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.unknownSetting, c.unknown);
  }
}

// Every scale setting read one way: blanks (and a line's \r\n) either side
// of a plain decimal; out of range clamped, zero or negative or no number
// ignored, each said. The three settings' ranges: BRISOMEL_SCALE 0.5 .. 4,
// GDK_SCALE whole 1 .. 4, Xft.dpi 48 .. 384.
TEST(ScaleSettings, APlainDecimalBetweenBlanksClampedOrIgnoredAndSaid) {
  using V = plat::SettingVerdict;
  struct Case {
    const plat::SettingRule* rule;
    const char* text;
    V verdict;
    double value;       // when taken or clamped
    const char* line;   // what is said, "" for nothing
  };
  // Pointers to the three rules, so that one table can mix the settings; a rule brings the name
  // and the range that the messages quote.
  const plat::SettingRule* const scale = &plat::brisomelScaleRule;
  const plat::SettingRule* const gdk = &plat::gdkScaleRule;
  const plat::SettingRule* const dpi = &plat::xftDpiRule;
  // The grammar is narrower than strtod's: hex, exponents, inf, nan and a leading plus are
  // NoNumber. A minus sign is read, so "-0" and "-1" come out as NotAboveZero instead. Blanks
  // alone count as unset, and a blank between digits spoils the number. A tiny decimal with a
  // digit other than 0 is above zero, so it is clamped to 0.5, not ignored. For GDK_SCALE "2.0" is
  // whole and "1.5" is not.
  const Case cases[] = {
      {scale, nullptr, V::Unset, 0, ""},
      {scale, "", V::Unset, 0, ""},
      {scale, " \t", V::Unset, 0, ""},
      {scale, "2", V::Taken, 2.0, ""},
      {scale, " 2", V::Taken, 2.0, ""},
      {scale, "2 ", V::Taken, 2.0, ""},
      {scale, "\t1.5\r\n", V::Taken, 1.5, ""},
      {scale, ".75", V::Taken, 0.75, ""},
      {scale, "2.", V::Taken, 2.0, ""},
      {scale, "0002.500", V::Taken, 2.5, ""},
      {scale, "10", V::Clamped, 4.0, "BRISOMEL_SCALE='10' is out of range (0.5 to 4): taken as 4"},
      {scale, "0.1", V::Clamped, 0.5, "BRISOMEL_SCALE='0.1' is out of range (0.5 to 4): taken as 0.5"},
      {scale, "0.000000000000000000000000000000000000000000000000000000000000000000000000001", V::Clamped, 0.5,
       "BRISOMEL_SCALE='0.00000000000000000000000000000000000...' is out of range (0.5 to 4): taken as 0.5"},
      {scale, "1000000000000000000000000000000000000000000000000000000", V::Clamped, 4.0,
       "BRISOMEL_SCALE='1000000000000000000000000000000000000...' is out of range (0.5 to 4): taken as 4"},
      {scale, "0", V::NotAboveZero, 0, "BRISOMEL_SCALE='0' is not above zero: ignored"},
      {scale, "-0", V::NotAboveZero, 0, "BRISOMEL_SCALE='-0' is not above zero: ignored"},
      {scale, "0.000", V::NotAboveZero, 0, "BRISOMEL_SCALE='0.000' is not above zero: ignored"},
      {scale, "-1", V::NotAboveZero, 0, "BRISOMEL_SCALE='-1' is not above zero: ignored"},
      {scale, "big", V::NoNumber, 0, "BRISOMEL_SCALE='big' is no number: ignored"},
      {scale, "0x2", V::NoNumber, 0, "BRISOMEL_SCALE='0x2' is no number: ignored"},
      {scale, "0x1p1", V::NoNumber, 0, "BRISOMEL_SCALE='0x1p1' is no number: ignored"},
      {scale, "1e308", V::NoNumber, 0, "BRISOMEL_SCALE='1e308' is no number: ignored"},
      {scale, "1e309", V::NoNumber, 0, "BRISOMEL_SCALE='1e309' is no number: ignored"},
      {scale, "1e-320", V::NoNumber, 0, "BRISOMEL_SCALE='1e-320' is no number: ignored"},
      {scale, "inf", V::NoNumber, 0, "BRISOMEL_SCALE='inf' is no number: ignored"},
      {scale, "nan", V::NoNumber, 0, "BRISOMEL_SCALE='nan' is no number: ignored"},
      {scale, "+2", V::NoNumber, 0, "BRISOMEL_SCALE='+2' is no number: ignored"},
      {scale, "2x", V::NoNumber, 0, "BRISOMEL_SCALE='2x' is no number: ignored"},
      {scale, "1 5", V::NoNumber, 0, "BRISOMEL_SCALE='1 5' is no number: ignored"},
      {scale, "1.2.3", V::NoNumber, 0, "BRISOMEL_SCALE='1.2.3' is no number: ignored"},
      {scale, ".", V::NoNumber, 0, "BRISOMEL_SCALE='.' is no number: ignored"},
      {scale, "-", V::NoNumber, 0, "BRISOMEL_SCALE='-' is no number: ignored"},
      {scale, "2\n3", V::NoNumber, 0, "BRISOMEL_SCALE='2\\x0A3' is no number: ignored"},
      {scale, "\x1b[2J", V::NoNumber, 0, "BRISOMEL_SCALE='\\x1B[2J' is no number: ignored"},
      {gdk, "2", V::Taken, 2.0, ""},
      {gdk, " 3\r\n", V::Taken, 3.0, ""},
      {gdk, "2.0", V::Taken, 2.0, ""},
      {gdk, "1.5", V::NotWhole, 0, "GDK_SCALE='1.5' is no whole number: ignored"},
      {gdk, "8", V::Clamped, 4.0, "GDK_SCALE='8' is out of range (1 to 4): taken as 4"},
      {gdk, "0", V::NotAboveZero, 0, "GDK_SCALE='0' is not above zero: ignored"},
      {gdk, "-2", V::NotAboveZero, 0, "GDK_SCALE='-2' is not above zero: ignored"},
      {gdk, "two", V::NoNumber, 0, "GDK_SCALE='two' is no number: ignored"},
      {gdk, "0x2", V::NoNumber, 0, "GDK_SCALE='0x2' is no number: ignored"},
      {dpi, "192", V::Taken, 192.0, ""},
      {dpi, "\t144.0 \r", V::Taken, 144.0, ""},
      {dpi, "1000", V::Clamped, 384.0, "Xft.dpi='1000' is out of range (48 to 384): taken as 384"},
      {dpi, "24", V::Clamped, 48.0, "Xft.dpi='24' is out of range (48 to 384): taken as 48"},
      {dpi, "0", V::NotAboveZero, 0, "Xft.dpi='0' is not above zero: ignored"},
      {dpi, "0x120", V::NoNumber, 0, "Xft.dpi='0x120' is no number: ignored"},
      {dpi, "192dpi", V::NoNumber, 0, "Xft.dpi='192dpi' is no number: ignored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule->name) + "='" + (c.text ? c.text : "(unset)") + "'");
    const plat::SettingRead got = plat::readSetting(*c.rule, c.text);
    EXPECT_EQ(got.verdict, c.verdict);
    // For the other verdicts the 0 in the table is a filler and the value read is left unchecked.
    if (c.verdict == V::Taken || c.verdict == V::Clamped) {
      EXPECT_DOUBLE_EQ(got.value, c.value);
    }
    // Room for the longest line expected: 16 characters up to the opening quote, an echo of 40,
    // the closing quote and 41 of explanation make 98, and the terminator.
    char line[160];
    // The text is passed as a start and an end, here its terminator; an unset setting has null for
    // both.
    const char* end = c.text ? c.text + std::strlen(c.text) : nullptr;
    // The result says whether there is anything to say. The buffer starts uninitialised, so the
    // next check also requires an empty string to be written when the result is false.
    EXPECT_EQ(plat::settingLine(*c.rule, c.text, end, got, line, sizeof line), *c.line != '\0');
    EXPECT_STREQ(line, c.line);
  }
}

// A setting echoed in a message: control characters as \xNN, at most 40
// characters, a cut marked "..." and never inside an escape or a UTF-8 character.
TEST(ScaleSettings, AnEchoIsEscapedAndCutToFortyCharacters) {
  struct Case {
    const char* name;
    std::string text;
    const char* echo;
  };
  // Far longer than any echo, to show that the length of the input does not reach the message.
  const std::string hundredKilobytes(100 * 1024, '7');
  // The limit counts bytes of the echo, not of the input. 32 letters and two escapes of 4 make
  // exactly 40 and stay whole. Once a cut is needed, 37 bytes are left before the "...": after 35
  // letters an escape would end at 39, so it is dropped whole. Three two-byte characters after 36
  // letters make 42 bytes, though only 39 characters, so they are cut too, and the first would end
  // at 38.
  const Case cases[] = {
      {"plain", "1.5", "1.5"},
      {"a newline and a carriage return", "2\r\n3", "2\\x0D\\x0A3"},
      {"an escape sequence", "\x1b[2J\x1b[H", "\\x1B[2J\\x1B[H"},
      {"delete and a tab", "\x7f\t", "\\x7F\\x09"},
      {"forty exactly", std::string(40, 'a'), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"forty-one", std::string(41, 'a'), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa..."},
      {"100 KB", hundredKilobytes, "7777777777777777777777777777777777777..."},
      {"escapes that end at forty", std::string(32, 'a') + "\x01\x02", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\\x01\\x02"},
      {"escapes past the cut", std::string(35, 'a') + "\x01\x02\x03", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa..."},
      {"UTF-8 kept whole", std::string(36, 'a') + "\xc3\xa9\xc3\xa9\xc3\xa9", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa..."},
      {"UTF-8 that fits", "\xe5\x80\x8d", "\xe5\x80\x8d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Start and end come from the std::string, so the length is its own and no terminator is
    // searched for.
    const plat::SettingEcho echo = plat::escapeSetting(c.text.data(), c.text.data() + c.text.size());
    EXPECT_STREQ(echo.text, c.echo);
    EXPECT_LE(std::strlen(echo.text), plat::settingEchoLength);
  }
  // Called with a null text alone, it must still give an empty string, not a null one.
  EXPECT_STREQ(plat::escapeSetting(nullptr).text, "");
}

// BRISOMEL_SCALE wins where it is taken, within 0.5 .. 4; else the
// desktop's own scale, kept within the same.
TEST(ScaleChoice, TheUsersNumberThenTheDesktopsOwnWithinHalfToFour) {
  struct Case {
    const char* setting;
    double desktop, devicePerLogical;
    bool fromUser;
  };
  // A clamped setting still counts as the user's: "10" gives 4 with fromUser true. An ignored one
  // leaves the desktop's scale, so "0" on 3.0 gives 3. The desktop's number is clamped as well, 8
  // to 4 and 0.25 to 0.5, but 0 means none is known and gives 1.
  const Case cases[] = {
      {nullptr, 2.0, 2.0, false}, {"", 1.5, 1.5, false},       {"1", 2.0, 1.0, true},
      {"1.25", 1.0, 1.25, true},  {"10", 1.0, 4.0, true},      {"0.1", 1.0, 0.5, true},
      {"two", 2.0, 2.0, false},   {"2x", 1.0, 1.0, false},     {"-1", 1.0, 1.0, false},
      {"0", 3.0, 3.0, false},     {"nan", 1.0, 1.0, false},    {nullptr, 8.0, 4.0, false},
      {nullptr, 0.0, 1.0, false}, {nullptr, 0.25, 0.5, false}, {" 2 ", 1.0, 2.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + " on " + std::to_string(c.desktop));
    const plat::ScaleChoice got = plat::chooseDevicePerLogical(c.setting, c.desktop);
    EXPECT_DOUBLE_EQ(got.devicePerLogical, c.devicePerLogical);
    EXPECT_EQ(got.fromUser, c.fromUser);
  }
}

// An X11 desktop's scale: GDK_SCALE where it is taken, else Xft.dpi of the
// root window's resources over 96, else 1; Xft.dpi's last line is what is said.
TEST(X11DesktopScale, GdkScaleThenXftDpiOver96ThenOne) {
  using V = plat::SettingVerdict;
  struct Case {
    const char* name;
    const char* gdkScale;
    const char* resources;  // RESOURCE_MANAGER as xrdb leaves it
    double devicePerLogical;
    V xftDpi;  // the verdict on the last Xft.dpi line
  };
  // The wanted line stands in the middle, behind a neighbour that shares the "Xft." start, so
  // neither the first line nor a partial name will do.
  const char* const desktop = "Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n";
  // The scale is Xft.dpi over 96: 144 gives 1.5, and 960 is clamped to 384 first, which gives 4.
  // The name must be the whole text before the colon, blanks aside, so "Xft.dpiX", "MyXft.dpi" and
  // a mention inside another value do not count. A line without a colon or a value is Unset.
  const Case cases[] = {
      {"nothing set", nullptr, nullptr, 1.0, V::Unset},
      {"no resources, empty GDK_SCALE", "", "", 1.0, V::Unset},
      {"as xrdb -merge leaves it", nullptr, "Xft.dpi:\t192\n", 2.0, V::Taken},
      {"among other resources", nullptr, desktop, 2.0, V::Taken},
      {"a fraction, no tab, no newline", nullptr, "Xft.dpi: 144.0", 1.5, V::Taken},
      {"blanks around the colon and after", nullptr, "  Xft.dpi :\t120  \n", 1.25, V::Taken},
      {"a line ending in \\r\\n", nullptr, "Xft.dpi:\t192\r\nXft.hinting:\t1\r\n", 2.0, V::Taken},
      {"the last line wins", nullptr, "Xft.dpi:\t96\nXft.dpi:\t288\n", 3.0, V::Taken},
      {"no Xft.dpi among others", nullptr, "Xft.antialias:\t1\nXcursor.size:\t48\n", 1.0, V::Unset},
      {"a longer name", nullptr, "Xft.dpiX:\t192\n", 1.0, V::Unset},
      {"a longer name before it", nullptr, "MyXft.dpi:\t192\n", 1.0, V::Unset},
      {"inside another resource's value", nullptr, "app.note:\tXft.dpi: 192\n", 1.0, V::Unset},
      {"no value", nullptr, "Xft.dpi:\n", 1.0, V::Unset},
      {"no colon", nullptr, "Xft.dpi 192\n", 1.0, V::Unset},
      {"not a number", nullptr, "Xft.dpi:\thigh\n", 1.0, V::NoNumber},
      {"hex", nullptr, "Xft.dpi:\t0x120\n", 1.0, V::NoNumber},
      {"a number with a tail", nullptr, "Xft.dpi:\t192dpi\n", 1.0, V::NoNumber},
      {"zero", nullptr, "Xft.dpi:\t0\n", 1.0, V::NotAboveZero},
      {"negative", nullptr, "Xft.dpi:\t-192\n", 1.0, V::NotAboveZero},
      {"too large", nullptr, "Xft.dpi:\t960\n", 4.0, V::Clamped},
      {"a malformed line then a good one", nullptr, "Xft.dpi:\tx\nXft.dpi:\t192\n", 2.0, V::Taken},
      {"a good line then a malformed one", nullptr, "Xft.dpi:\t192\nXft.dpi:\tx\n", 2.0, V::NoNumber},
      {"a long plain decimal", nullptr, "Xft.dpi:\t192.000000000000000000000000000000000\n", 2.0, V::Taken},
      {"GDK_SCALE wins", "2", "Xft.dpi:\t96\n", 2.0, V::Taken},
      {"GDK_SCALE 1 wins over a larger Xft.dpi", "1", desktop, 1.0, V::Taken},
      {"GDK_SCALE alone", "3", nullptr, 3.0, V::Unset},
      {"GDK_SCALE garbage: Xft.dpi", "two", desktop, 2.0, V::Taken},
      {"GDK_SCALE a fraction: Xft.dpi", "1.5", "Xft.dpi:\t144\n", 1.5, V::Taken},
      {"GDK_SCALE 0: Xft.dpi", "0", desktop, 2.0, V::Taken},
      {"GDK_SCALE negative: 1", "-2", nullptr, 1.0, V::Unset},
      {"GDK_SCALE with a tail: 1", "2x", nullptr, 1.0, V::Unset},
      {"GDK_SCALE too large: 4", "9", nullptr, 4.0, V::Unset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const plat::X11Scale got = plat::x11DevicePerLogical(c.gdkScale, c.resources);
    // Value and verdict can come from different lines: with 192 and then "x" the scale stays 2,
    // from the last usable line, while the verdict is NoNumber for the last one.
    EXPECT_DOUBLE_EQ(got.devicePerLogical, c.devicePerLogical);
    // The verdict on Xft.dpi is wanted even where GDK_SCALE decides: "2" beside 96 gives scale 2
    // and still Taken.
    EXPECT_EQ(got.xftDpi.verdict, c.xftDpi);
  }
}

// Without a viewport a Wayland buffer scale is an integer: the nearest, halves up, at least 1.
TEST(IntegerBufferScale, RoundsToTheNearestWithHalvesUpAndNeverBelowOne) {
  struct Case {
    double devicePerLogical;
    int32_t buffer;
  };
  // 2.5 must give 3, which tells halves up from rounding to the even number. The result also has a
  // top: 8.0 gives 4.
  const Case cases[] = {{1.0, 1}, {1.25, 1}, {1.49, 1}, {1.5, 2}, {1.75, 2}, {2.0, 2},
                        {2.5, 3}, {4.0, 4},  {0.5, 1},  {0.75, 1}, {8.0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.devicePerLogical);
    EXPECT_EQ(plat::integerBufferScale(c.devicePerLogical), c.buffer);
  }
}

// An output's fraction from its mode and logical widths, where it lies below its integer scale
// and above the one below (mutter's logical size in device pixels is no fraction).
TEST(OutputFraction, IsTheModeOverTheLogicalWidthWhereThatIsNotTheIntegerScale) {
  struct Case {
    int32_t mode, logical, scale;
    double fraction;
  };
  // 0.0 stands for no fraction. 2400 over 1600 is 1.5, between 1 and the integer scale 2, so it
  // counts. 3200 over 1600 is the scale itself, and 1600 over 1600 at scale 2 is the one below, so
  // neither does. 4000 over 1333 is slightly above 3 because the logical width was rounded, and
  // must not pass as a fraction. A width of 0 gives 0.0 too, without a division by it.
  const Case cases[] = {{2400, 1600, 2, 1.5}, {1920, 1280, 2, 1.5}, {2000, 1600, 2, 1.25}, {3200, 1600, 2, 0.0},
                        {1600, 1600, 1, 0.0}, {4800, 1600, 3, 0.0}, {4000, 1333, 3, 0.0},  {0, 1600, 1, 0.0},
                        {2400, 0, 2, 0.0},    {3000, 1600, 2, 1.875}, {1600, 1600, 2, 0.0}, {4800, 1600, 2, 0.0},
                        {4000, 1600, 3, 2.5}, {1200, 1600, 1, 0.75}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " over " + std::to_string(c.logical) + " at " + std::to_string(c.scale));
    EXPECT_DOUBLE_EQ(plat::fractionOfOutput(c.mode, c.logical, c.scale), c.fraction);
  }
}

// A window too large for its screen's room takes the largest size within it
// with the picture's aspect; one that fits, or a room unknown, keeps its own.
TEST(WindowFit, TooLargeForTheRoomItTakesTheLargestSizeWithThePicturesAspect) {
  struct Case {
    const char* name;
    int32_t wantedW, wantedH, roomW, roomH;
    plat::WindowFit want;
  };
  // Sizes are rounded down so as to stay inside the room. With 3000 x 1600 the height limits: 1600
  // * 4 / 3 gives 2133, and 2133 * 3 / 4 then gives 1599, not 1600. In a room of 1 x 1 the height
  // would come to 0 and is kept at 1. A room of 0 x 0 means unknown and changes nothing.
  const Case cases[] = {
      {"fits", 1280, 960, 1600, 1200, {1280, 960, false}},
      {"fits exactly", 1280, 960, 1280, 960, {1280, 960, false}},
      {"room unknown", 2560, 1920, 0, 0, {2560, 1920, false}},
      {"2560 x 1600 at 2, openbox's frame off", 2560, 1920, 2558, 1578, {2104, 1578, true}},
      {"too tall", 2560, 1920, 3000, 1600, {2133, 1599, true}},
      {"too wide", 2560, 1920, 2000, 3000, {2000, 1500, true}},
      {"300 x 200 at 2", 2560, 1920, 300, 200, {266, 199, true}},
      {"scale 4 on 1600 x 1200", 5120, 3840, 1600, 1200, {1600, 1200, true}},
      {"a sliver of room", 1280, 960, 1, 1, {1, 1, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 1280 x 960 is the picture whose aspect is kept; the wanted size is that picture times the
    // scale.
    const plat::WindowFit fit = plat::fitWindowToRoom(c.wantedW, c.wantedH, 1280, 960, c.roomW, c.roomH);
    EXPECT_EQ(fit.width, c.want.width);
    EXPECT_EQ(fit.height, c.want.height);
    EXPECT_EQ(fit.fitted, c.want.fitted);
  }
}

// The cursor is loaded at its size times the scale; XCURSOR_SIZE read as the scale settings are,
// whole, clamped to 8 .. 256.
TEST(CursorLoadSize, IsTheThemeSizeTimesTheScaleToTheNearestPixel) {
  struct Case {
    const char* setting;
    double devicePerLogical;
    int32_t size;
  };
  // 24 is the size where the setting is unset or ignored, as with "big", "-8" and "32.5". The
  // scale is kept within 1 .. 4 here: 24 at 0.5 stays 24, and 24 at 8 gives 96. "2" is raised to 8
  // and "100000" lowered to 256.
  const Case cases[] = {{nullptr, 1.0, 24}, {nullptr, 2.0, 48}, {nullptr, 1.5, 36}, {nullptr, 1.25, 30},
                        {"32", 2.0, 64},    {"32", 1.0, 32},    {"", 2.0, 48},      {"big", 2.0, 48},
                        {"-8", 1.0, 24},    {"24", 0.5, 24},    {"24", 8.0, 96},    {"100000", 1.0, 256},
                        {"2", 1.0, 8},      {"32.5", 1.0, 24},  {" 32 ", 2.0, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + " at " + std::to_string(c.devicePerLogical));
    EXPECT_EQ(plat::cursorLoadSize(c.setting, c.devicePerLogical), c.size);
  }
}

// An image of the theme on the cursor's surface: a whole scale dividing it
// through the buffer scale, any other through the viewport (1 : 1 on the
// screen's pixels), neither without a viewport (shown false).
TEST(CursorImageMapping, TakesTheBufferScaleOrTheViewportAndScalesTheHotSpot) {
  struct Case {
    const char* name;
    int32_t width, height, hotX, hotY;
    double devicePerLogical;
    bool viewport;
    plat::CursorMapping want;
  };
  // The expected mapping lists the buffer scale, the viewport's width and height, the hot spot and
  // whether the image is shown; -1 for width and height means that no viewport size is set. At 1.5
  // a 32 pixel image covers 32 / 1.5 = 21.33, so 21, and its hot spot 7,5 becomes 4.67,3.33, so
  // 5,3. At 3 a 64 pixel image needs the viewport as well, since 64 is no multiple of 3.
  const Case cases[] = {
      {"scale 1", 24, 24, 5, 4, 1.0, true, {1, -1, -1, 5, 4, true}},
      {"scale 2", 48, 48, 10, 8, 2.0, false, {2, -1, -1, 5, 4, true}},
      {"scale 2, viewport offered", 48, 48, 10, 8, 2.0, true, {2, -1, -1, 5, 4, true}},
      {"1.5: the theme's 32 for 36", 32, 32, 7, 5, 1.5, true, {1, 21, 21, 5, 3, true}},
      {"1.5 without a viewport", 32, 32, 7, 5, 1.5, false, {1, -1, -1, 0, 0, false}},
      {"3: the theme's 64 for 72", 64, 64, 12, 9, 3.0, true, {1, 21, 21, 4, 3, true}},
      {"3 without a viewport", 64, 64, 12, 9, 3.0, false, {1, -1, -1, 0, 0, false}},
      {"hot spot on the last pixel", 36, 36, 35, 35, 1.5, true, {1, 24, 24, 23, 23, true}},
      {"below 1 counts as 1", 24, 24, 5, 4, 0.5, false, {1, -1, -1, 5, 4, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const plat::CursorMapping m = plat::mapCursorImage(c.width, c.height, c.hotX, c.hotY, c.devicePerLogical, c.viewport);
    // The hot spot must stay on the image: pixel 35 of 36 at 1.5 gives 23, the last column of the
    // 24.
    EXPECT_EQ(m.shown, c.want.shown);
    // For an image that is not shown the remaining numbers mean nothing, so they are not compared.
    if (!c.want.shown) continue;
    EXPECT_EQ(m.bufferScale, c.want.bufferScale);
    EXPECT_EQ(m.destinationWidth, c.want.destinationWidth);
    EXPECT_EQ(m.destinationHeight, c.want.destinationHeight);
    EXPECT_EQ(m.hotspotX, c.want.hotspotX);
    EXPECT_EQ(m.hotspotY, c.want.hotspotY);
  }
}

// A key's events between passes, as a half hears them ('d' down, 'u' up),
// one string per gap before a pass; what each pass then reads. The half's own
// held state goes with the presses, as both halves keep it.
TEST(Taps, AKeyPressedAndLetGoBetweenTwoPassesIsHeldForExactlyOnePass) {
  struct Case {
    const char* name;
    std::vector<std::string> gaps;  // events before pass 1, 2, ...
    std::string seen;               // per pass: '1' held, '0' not
  };
  // A press counts for the pass after its gap, however often it came. "ud" within one gap ends
  // held and reads as 1 with no break. With "d" and then "u", the first pass has already seen the
  // press, so the release ends it and the second reads 0.
  const Case cases[] = {
      {"a tap", {"du", "", ""}, "100"},
      {"two taps in one gap", {"dudu", ""}, "10"},
      {"a tap in each gap", {"du", "du", "du"}, "111"},
      {"held across passes, as ever", {"d", "", "u", ""}, "1100"},
      {"let go and pressed again in one gap", {"d", "ud", "", "u"}, "1110"},
      {"a press whose release comes with the next gap", {"d", "u", ""}, "100"},
      {"nothing", {"", ""}, "00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One Presses serves the whole case; a tap that was not dropped after its pass would show up
    // as an extra 1 in the next.
    plat::Presses presses;
    bool held = false;
    int32_t heldButtons = 0;
    std::string keysSeen, buttonsSeen;
    for (const std::string& gap : c.gaps) {
      for (const char e : gap) {
        // The last event of a gap decides the held state, so after "du" it is false and only the
        // noted press can tell of the tap.
        held = e == 'd';
        heldButtons = held ? 2 : 0;
        if (held) {
          plat::notePress(presses, ::keyA);
          plat::noteButtonPress(presses, 2);
        }
      }
      // Once per pass, after the gap's events and before both reads, so that the key and the
      // button answer for the same gap.
      plat::latchPresses(presses);
      // A new array for each pass: a tapped key written in the last one cannot carry over through
      // the test itself.
      uint8_t keys[keyCount] = {};
      keys[::keyA] = held ? 1 : 0;
      // Taps are added to the held state already entered, so a key that is both held and noted
      // still reads 1.
      plat::addTappedKeys(presses, keys);
      keysSeen += keys[::keyA] == 1 ? '1' : '0';
      // 2 is the right button's bit. After a tap heldButtons is 0, and the bit must come from the
      // noted press.
      buttonsSeen += plat::withTappedButtons(presses, heldButtons) == 2 ? '1' : '0';
      // The key's own entry has been read; clearing it lets the loop demand 0 of the whole array.
      keys[::keyA] = 0;
      for (int32_t i = 0; i < keyCount; ++i) ASSERT_EQ(keys[i], 0) << "no other key, code " << i;
    }
    EXPECT_EQ(keysSeen, c.seen) << "the key, pass by pass";
    EXPECT_EQ(buttonsSeen, c.seen) << "the right button, pass by pass";
  }
}

TEST(Taps, AKeyWithoutACodeIsNoTap) {
  plat::Presses presses;
  // Code 0 is what a key without a scan code has. The loop below starts at 0, so an entry written
  // at that index would be caught as well.
  plat::notePress(presses, 0);
  plat::latchPresses(presses);
  uint8_t keys[keyCount] = {};
  plat::addTappedKeys(presses, keys);
  for (int32_t i = 0; i < keyCount; ++i) EXPECT_EQ(keys[i], 0) << "code " << i;
}

}  // namespace
