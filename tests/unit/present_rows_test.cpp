// Copying the picture into frames of a presenter's own: which rows a frame
// lacks (unions of row ranges), which rows really differ, and the picture
// scaled into a window of another size, checked pixel by pixel against the
// pointer's mapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/desktop/rules/rules.h"
#include "support/memory_surface.h"

namespace {

using plat::RowRange;
using Ranges = std::vector<std::pair<int32_t, int32_t>>;  // top, rows

Ranges asPairs(const RowRange* r, int32_t count) {
  Ranges out;
  for (int32_t i = 0; i < count; ++i) out.emplace_back(r[i].top, r[i].rows);
  return out;
}

std::vector<RowRange> asRanges(const Ranges& pairs) {
  std::vector<RowRange> out;
  for (const auto& [top, rows] : pairs) out.push_back(RowRange{top, rows});
  return out;
}

TEST(PresentRows, TheUnionOfTwoRowListsIsSortedAndMergedWhereRangesMeet) {
  struct Case {
    const char* what;
    Ranges a, b, expected;
  };
  const Case cases[] = {
      {"both empty", {}, {}, {}},
      {"one side empty", {{0, 15}, {30, 15}}, {}, {{0, 15}, {30, 15}}},
      {"interleaved, apart", {{0, 5}, {20, 5}}, {{10, 5}, {40, 1}}, {{0, 5}, {10, 5}, {20, 5}, {40, 1}}},
      {"touching ranges merge", {{0, 15}}, {{15, 15}}, {{0, 30}}},
      {"overlapping ranges merge", {{0, 20}, {50, 10}}, {{10, 45}}, {{0, 60}}},
      {"one inside the other", {{0, 960}}, {{100, 15}, {300, 15}}, {{0, 960}}},
      {"the same list twice", {{15, 15}, {45, 30}}, {{15, 15}, {45, 30}}, {{15, 15}, {45, 30}}},
      {"empty ranges dropped", {{5, 0}, {20, 3}}, {{7, 0}}, {{20, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<RowRange> a = asRanges(c.a), b = asRanges(c.b);
    std::vector<RowRange> out(a.size() + b.size() + 1);
    const int32_t count = plat::uniteRows(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                          static_cast<int32_t>(b.size()), out.data());
    EXPECT_EQ(asPairs(out.data(), count), c.expected);
    // Either order gives the same union.
    const int32_t swapped = plat::uniteRows(b.data(), static_cast<int32_t>(b.size()), a.data(),
                                            static_cast<int32_t>(a.size()), out.data());
    EXPECT_EQ(asPairs(out.data(), swapped), c.expected);
  }
}

// Two pictures 7 pixels wide that differ on the given rows, in one pixel
// each (the last of the row, so a compare must read the whole row).
struct TwoPictures {
  static constexpr int32_t width = 7;
  std::vector<Color> a, b;
  TwoPictures(int32_t height, const std::vector<int32_t>& differing)
      : a(static_cast<size_t>(width * height)), b(static_cast<size_t>(width * height)) {
    for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] = static_cast<Color>(i * 2654435761u);
    for (int32_t y : differing) b[static_cast<size_t>(y * width + width - 1)] ^= 0x00010000u;
  }
};

TEST(PresentRows, OnlyTheRowsThatDifferAreKeptAndOnlyWithinTheRangesAsked) {
  const TwoPictures p(40, {3, 4, 10, 25, 39});
  const std::vector<RowRange> asked = asRanges({{0, 20}, {30, 10}});  // row 25 not asked
  RowRange out[plat::bandCapacity];
  const int32_t count =
      plat::keepDifferingRows(p.a.data(), p.b.data(), p.width, asked.data(), static_cast<int32_t>(asked.size()), out);
  EXPECT_EQ(asPairs(out, count), (Ranges{{3, 2}, {10, 1}, {39, 1}}));

  const TwoPictures same(40, {});
  EXPECT_EQ(plat::keepDifferingRows(same.a.data(), same.b.data(), same.width, asked.data(), 2, out), 0)
      << "rows drawn again the same are not sent";
}

TEST(PresentRows, PastTheRangeLimitTheLastRangeTakesTheRest) {
  // Every other row differs: more ranges than fit.
  std::vector<int32_t> differing;
  for (int32_t y = 0; y < 200; y += 2) differing.push_back(y);
  const TwoPictures p(200, differing);
  const RowRange all{0, 200};
  RowRange out[plat::bandCapacity];
  const int32_t count = plat::keepDifferingRows(p.a.data(), p.b.data(), p.width, &all, 1, out);
  ASSERT_EQ(count, plat::bandCapacity);
  for (int32_t i = 0; i + 1 < count; ++i) EXPECT_EQ(out[i].rows, 1) << i;
  EXPECT_EQ(out[count - 1].top, 2 * (plat::bandCapacity - 1));
  EXPECT_EQ(out[count - 1].top + out[count - 1].rows, 199) << "up to the last row that differs";
}

// A frame whose every pixel is distinct, and the window it is placed in with
// a border: centred as it is where it fits, scaled down where it does not (a
// frame drawn before the window shrank), nearest pixel.
TEST(PresentRows, AFrameInAnotherSizedWindowShowsInEachWindowPixelThePixelPlacedThere) {
  constexpr int32_t pw = 64, ph = 48;
  constexpr Color border = 0xFFFFFFFFu, untouched = 0x12345678u;
  MemorySurface picture(pw, ph, false);
  for (int32_t i = 0; i < pw * ph; ++i) picture.pixels[static_cast<size_t>(i)] = 0xFF000000u | static_cast<Color>(i + 1);
  const std::pair<int32_t, int32_t> windows[] = {
      {64, 48}, {80, 60}, {100, 50}, {64, 100}, {33, 17}, {200, 151}, {3, 1},
  };
  for (const auto& [ww, wh] : windows) {
    SCOPED_TRACE(std::to_string(ww) + "x" + std::to_string(wh));
    const plat::PictureRect at = plat::placePicture(pw, ph, ww, wh);
    auto toPicture = [&](int32_t& x, int32_t& y) {
      x = static_cast<int32_t>((static_cast<int64_t>(x) - at.x) * pw / at.width);
      y = static_cast<int32_t>((static_cast<int64_t>(y) - at.y) * ph / at.height);
    };
    auto expected = [&](int32_t x, int32_t y) {
      if (x < at.x || x >= at.x + at.width || y < at.y || y >= at.y + at.height) return border;
      toPicture(x, y);
      return picture.at(x, y);
    };
    std::vector<Color> window(static_cast<size_t>(ww * wh), untouched);
    plat::drawFittedRows(picture.surface, window.data(), ww, at, 0, wh, border);
    int32_t wrong = 0;
    for (int32_t y = 0; y < wh; ++y) {
      for (int32_t x = 0; x < ww; ++x) wrong += window[static_cast<size_t>(y * ww + x)] != expected(x, y);
    }
    EXPECT_EQ(wrong, 0);

    // Picture rows split in bands: the window rows showing each band follow
    // on without gap or overlap, show only that band, and drawing them
    // touches nothing else.
    int32_t nextRow = at.y;
    for (int32_t top = 0; top < ph; top += 5) {
      const RowRange band{top, std::min(5, ph - top)};
      const RowRange shown = plat::windowRowsShowing(band, at, ph);
      EXPECT_EQ(shown.top, nextRow) << "band at " << top;
      nextRow = shown.top + shown.rows;
      std::vector<Color> partial(static_cast<size_t>(ww * wh), untouched);
      plat::drawFittedRows(picture.surface, partial.data(), ww, at, shown.top, shown.top + shown.rows, border);
      for (int32_t y = 0; y < wh; ++y) {
        const bool inside = y >= shown.top && y < shown.top + shown.rows;
        int32_t px = at.x, py = y;
        toPicture(px, py);
        if (inside) {
          EXPECT_TRUE(py >= band.top && py < band.top + band.rows) << "window row " << y;
        }
        for (int32_t x = 0; x < ww; ++x) {
          const Color got = partial[static_cast<size_t>(y * ww + x)];
          if (got != (inside ? expected(x, y) : untouched)) {
            ADD_FAILURE() << "band at " << top << ", window pixel " << x << "," << y;
            y = wh;
            break;
          }
        }
      }
    }
    EXPECT_EQ(nextRow, at.y + at.height) << "the bands cover the picture's rows in the window";
  }
}

}  // namespace
