// The timeline's pure arithmetic: rectangles, pointer to minute, zoom widths and scroll offsets, ruler.
#include <gtest/gtest.h>

#include "timeline_geometry.h"

namespace kestrel {
namespace {

TEST(NormalisedArea, SwapsReversedSides) {
    EXPECT_EQ(NormalisedArea(10, 20, 109, 39), QRect(10, 20, 100, 20));
    EXPECT_EQ(NormalisedArea(109, 39, 10, 20), QRect(10, 20, 100, 20));
    EXPECT_EQ(NormalisedArea(5, 20, 5, 10), QRect(5, 10, 1, 11));
}

struct PointerCase {
    const char* name;
    int x, scrollX, width;
    int drag, click;
};

class Pointer : public ::testing::TestWithParam<PointerCase> {};

TEST_P(Pointer, GivesTheMinuteUnderIt) {
    const PointerCase& c = GetParam();
    EXPECT_EQ(MinuteAtDrag(c.x, c.scrollX, c.width), c.drag);
    EXPECT_EQ(MinuteAtClick(c.x, c.scrollX, c.width), c.click);
}

INSTANTIATE_TEST_SUITE_P(Minutes, Pointer,
                         ::testing::Values(PointerCase{"LeftEdge", 0, 0, 720, 0, 0},
                                           PointerCase{"Noon", 360, 0, 720, 720, 720},
                                           PointerCase{"PastLeftEdge", -50, 0, 720, 0, 0},
                                           PointerCase{"PastRightEdge", 5000, 0, 720, 1439, 1439},
                                           PointerCase{"RightEdgeIs1439", 720, 0, 720, 1439, 1439},
                                           PointerCase{"ScrolledLeftOfArea", -3000, 1000, 2880, 0, 500},
                                           PointerCase{"Scrolled", 100, 1000, 2880, 550, 550},
                                           PointerCase{"NoContentWidth", 100, 0, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Zoom, WidthsCycleBackToTheVisibleWidth) {
    EXPECT_EQ(ZoomedWidth(720, 720), 2880);
    EXPECT_EQ(ZoomedWidth(2880, 720), 5760);
    EXPECT_EQ(ZoomedWidth(5760, 720), 720);
    EXPECT_EQ(ZoomedWidth(3000, 3000), 5760);
    EXPECT_EQ(ZoomedWidth(6000, 6000), 6000);
}

TEST(Zoom, ScrollKeepsTheMinuteInPlaceAndIsClamped) {
    // Minute 720 at x = 360 of 720 visible pixels: after the zoom it sits at 1440 - scroll.
    EXPECT_EQ(ZoomedScroll(0, 720, 2880, 720, 720), 1080);
    EXPECT_EQ(ZoomedScroll(1080, 2880, 5760, 720, 720), 2520);
    EXPECT_EQ(ZoomedScroll(2520, 5760, 720, 720, 720), 0);   // back to fitted: clamped
    EXPECT_EQ(ZoomedScroll(0, 720, 2880, 1439, 720), 2158);  // 2160 x 1439 / 1440, rounded down
}

TEST(Scroll, SetTimeBringsTheCursorIntoViewWithMargin) {
    EXPECT_EQ(ScrollToShow(500, 0, 2880, 720), 0);     // visible
    EXPECT_EQ(ScrollToShow(1000, 0, 2880, 720), 380);  // right of view: cx - V + 100
    EXPECT_EQ(ScrollToShow(50, 1000, 2880, 720), 0);   // left of view: cx - 100, clamped
    EXPECT_EQ(ScrollToShow(1500, 2000, 2880, 720), 1400);
    EXPECT_EQ(ScrollToShow(2879, 0, 2880, 720), 2160);  // clamped to W - V
    EXPECT_EQ(ClampScroll(50, 100, 200), 0);            // content narrower than the view
}

TEST(Ruler, TicksPerHourFollowTheHourWidth) {
    EXPECT_EQ(TicksPerHour(2879), 1);
    EXPECT_EQ(TicksPerHour(2880), 2);
    EXPECT_EQ(TicksPerHour(5759), 2);
    EXPECT_EQ(TicksPerHour(5760), 6);
}

TEST(Ruler, MarksAndLabels) {
    const auto fitted = RulerMarks(720);
    ASSERT_EQ(fitted.size(), 24u);
    EXPECT_EQ(fitted[5].x, 150);
    EXPECT_EQ(fitted[5].label, "05");
    EXPECT_EQ(fitted[5].height, 12);

    const auto half = RulerMarks(2880);
    ASSERT_EQ(half.size(), 48u);
    EXPECT_EQ(half[3].x, 180);  // hour 1, second tick
    EXPECT_EQ(half[2].label, "01:00");
    EXPECT_TRUE(half[3].label.isEmpty());
    EXPECT_EQ(half[3].height, 6);

    const auto fine = RulerMarks(5760);
    ASSERT_EQ(fine.size(), 144u);
    EXPECT_EQ(fine[6 * 13 + 3].label, "13:30");
    EXPECT_EQ(fine[6 * 13 + 3].height, 10);
    EXPECT_EQ(fine[6 * 13 + 3].x, 13 * 240 + 120);
    EXPECT_EQ(fine[6 * 13 + 1].height, 6);
}

}  // namespace
}  // namespace kestrel
