// The timeline's pure arithmetic: rectangles, pointer to minute and second, zoom widths and scroll offsets
// (the three fixed levels and the continuous zoom), the ruler at every level.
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

// ---- Seconds and the continuous zoom ----------------------------------------------------------------------

constexpr int kView = 720;
constexpr int kDeepest = kView * 720;  // 120 s across the view: 6 pixels a second

struct SecondCase {
    const char* name;
    int x, scrollX, width;
    int drag, click;
};

class SecondPointer : public ::testing::TestWithParam<SecondCase> {};

TEST_P(SecondPointer, GivesTheSecondUnderItAndBack) {
    const SecondCase& c = GetParam();
    EXPECT_EQ(SecondAtDrag(c.x, c.scrollX, c.width), c.drag);
    EXPECT_EQ(SecondAtClick(c.x, c.scrollX, c.width), c.click);
    // From a pixel a second on, the second's first pixel lies at or left of the pointer, the next
    // second's right of it.
    if (c.width >= 86400 && c.x >= 0 && c.x + c.scrollX < c.width) {
        EXPECT_LE(XOfSecond(c.click, c.width) - c.scrollX, c.x);
        EXPECT_GT(XOfSecond(c.click + 1, c.width) - c.scrollX, c.x);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Seconds, SecondPointer,
    ::testing::Values(SecondCase{"FittedNoon", 360, 0, kView, 43200, 43200},
                      SecondCase{"FittedPixelIsTwoMinutes", 361, 0, kView, 43320, 43320},
                      SecondCase{"FixedLevelTwo", 100, 1000, 2880, 33000, 33000},
                      SecondCase{"DeepestFirstPixelOfASecond", 6, 6 * 30000, kDeepest, 30001, 30001},
                      SecondCase{"DeepestLastPixelOfASecond", 11, 6 * 30000, kDeepest, 30001, 30001},
                      SecondCase{"DeepestNextSecond", 12, 6 * 30000, kDeepest, 30002, 30002},
                      SecondCase{"DeepestPastLeft", -40, 6 * 30000, kDeepest, 29993, 30000},
                      SecondCase{"DeepestPastDayEnd", 900, kDeepest - kView, kDeepest, 86399, 86399},
                      SecondCase{"NoContent", 10, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Seconds, EveryLevelMapsEverySecondToItsPixelAndBack) {
    // At whole pixels per second each second has pixels of its own: x -> second -> x is exact.
    for (int width : {kView * 120, kView * 240, kDeepest})
        for (int second : {0, 1, 59, 3600, 43199, 43200, 86398, 86399}) {
            const int x = XOfSecond(second, width);
            EXPECT_EQ(SecondAtClick(x, 0, width), second) << width << " " << second;
            EXPECT_EQ(SecondAtClick(x - 1, 0, width), std::max(0, second - 1)) << width << " " << second;
        }
    // Coarser levels: the second under the pointer is the first second of its pixel.
    for (int width : {kView, 2880, 5760, kView * 10})
        for (int x : {0, 1, 100, width / 2, width - 1})
            EXPECT_EQ(XOfSecond(SecondAtClick(x, 0, width), width), x) << width << " " << x;
}

struct WheelCase {
    const char* name;
    int width, scrollX, pointerX, delta;
    ZoomView view;
};

class Wheel : public ::testing::TestWithParam<WheelCase> {};

TEST_P(Wheel, ZoomsAroundThePointerWithinTheLimits) {
    const WheelCase& c = GetParam();
    const ZoomView view = WheelZoom(c.width, c.scrollX, kView, c.pointerX, c.delta);
    EXPECT_EQ(view, c.view) << view.contentWidth << " " << view.scrollX;
    // The second under the pointer stays under it (to a pixel) unless a limit of the scroll was hit.
    const int before = SecondAtClick(c.pointerX, c.scrollX, c.width);
    const int after = SecondAtClick(c.pointerX, view.scrollX, view.contentWidth);
    if (view.scrollX > 0 && view.scrollX < view.contentWidth - kView) {
        EXPECT_NEAR(after, before, 86400.0 / std::min(view.contentWidth, c.width) + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zoom, Wheel,
    ::testing::Values(
        // 1.5 per notch: 720 -> 1080, noon stays at x 360.
        WheelCase{"InAtNoon", kView, 0, 360, 120, {1080, 180}},
        WheelCase{"TwoNotchesAtTheLeft", kView, 0, 0, 240, {1620, 0}},
        WheelCase{"OutStopsAtTheFittedWidth", 1000, 100, 300, -240, {kView, 0}},
        WheelCase{"InStopsAtTwoMinutes", kDeepest - 1000, 100000, 360, 120, {kDeepest, 100194}},
        WheelCase{"DeepestStaysDeepest", kDeepest, 250000, 200, 120, {kDeepest, 250000}},
        WheelCase{"OutFromDeepest", kDeepest, 300000, 720, -120, {345600, 199760}},
        WheelCase{"OutAtTheDayEndClamps", 2880, 2160, 700, -120, {1920, 1200}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Zoom, FromTheWholeDayToTwoMinutes) {
    ZoomView view{kView, 0};
    int notches = 0;
    while (view.contentWidth < kDeepest && notches < 100) {
        view = WheelZoom(view.contentWidth, view.scrollX, kView, 100, 120);
        ++notches;
    }
    EXPECT_EQ(ShownSeconds(view.contentWidth, kView), 120);
    EXPECT_EQ(notches, 17);  // log 720 / log 1.5, rounded up
    EXPECT_EQ(MaxContentWidth(kView), kDeepest);
    EXPECT_EQ(ShownSeconds(kView, kView), 86400);
    EXPECT_EQ(ShownSeconds(2880, kView), 21600);

    // The view asked by its span, the anchor second kept at its place.
    EXPECT_EQ(ZoomToSeconds(120, kView, 43200, 360), (ZoomView{kDeepest, kDeepest / 2 - 360}));
    EXPECT_EQ(ZoomToSeconds(600, kView, 100, 0), (ZoomView{103680, 120}));
    EXPECT_EQ(ZoomToSeconds(30, kView, 43200, 360).contentWidth, kDeepest);  // not below two minutes
    EXPECT_EQ(ZoomToSeconds(200000, kView, 43200, 360), (ZoomView{kView, 0}));
    EXPECT_EQ(FirstShownSecond(6 * 30000, kDeepest), 30000);
}

TEST(Scroll, PlainWheelMovesAnEighthOfTheViewInTime) {
    EXPECT_EQ(WheelScroll(1000, 5760, kView, -120), 1090);  // wheel towards the user: later
    EXPECT_EQ(WheelScroll(1000, 5760, kView, 120), 910);
    EXPECT_EQ(WheelScroll(1000, 5760, kView, 360), 730);
    EXPECT_EQ(WheelScroll(50, 5760, kView, 120), 0);
    EXPECT_EQ(WheelScroll(5000, 5760, kView, -120), 5760 - kView);
    EXPECT_EQ(WheelScroll(0, kView, kView, -120), 0);  // the fitted day does not scroll
}

struct StepCase {
    const char* name;
    int width;
    RulerSteps steps;
};

class Steps : public ::testing::TestWithParam<StepCase> {};

TEST_P(Steps, LabelsAndTicksAdaptToTheZoom) {
    const StepCase& c = GetParam();
    const RulerSteps steps = RulerStepsFor(c.width);
    EXPECT_EQ(steps, c.steps) << steps.labelSeconds << " " << steps.tickSeconds;
    EXPECT_GE(double(steps.labelSeconds) * c.width / 86400, kMinLabelSpacing);
    EXPECT_EQ(steps.labelSeconds % steps.tickSeconds, 0);
}

INSTANTIATE_TEST_SUITE_P(Ruler, Steps,
                         ::testing::Values(StepCase{"HoursTenMinuteTicks", 1400, {3600, 600}},
                                           StepCase{"HoursFiveMinuteTicks", 2000, {3600, 300}},
                                           StepCase{"TenMinutes", 8064, {600, 300}},
                                           StepCase{"Minutes", 80640, {60, 10}},
                                           StepCase{"TenSecondsFiveSecondTicks", 483840, {10, 5}},
                                           StepCase{"DeepestIsTenSecondsWithSecondTicks", kDeepest, {10, 1}},
                                           StepCase{"Seconds", 4838400, {1, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ruler, LabelsNameTheirStep) {
    EXPECT_EQ(RulerLabel(0), "00:00");
    EXPECT_EQ(RulerLabel(13 * 3600), "13:00");
    EXPECT_EQ(RulerLabel(13 * 3600 + 50 * 60), "13:50");
    EXPECT_EQ(RulerLabel(13 * 3600 + 50 * 60 + 40), ":40");
}

TEST(Ruler, MarksInTheViewAtTheDeepestZoom) {
    // 12:00:00 .. 12:02:00 in view.
    const int from = kDeepest / 2;
    const auto marks = RulerMarksIn(kDeepest, from, from + kView);
    ASSERT_EQ(marks.size(), 120u);  // a tick a second
    EXPECT_EQ(marks[0].x, from);
    EXPECT_EQ(marks[0].label, "12:00");
    EXPECT_EQ(marks[0].height, 12);
    EXPECT_EQ(marks[1].x, from + 6);
    EXPECT_TRUE(marks[1].label.isEmpty());
    EXPECT_EQ(marks[5].height, 10);  // half-way to the next label
    EXPECT_EQ(marks[10].label, ":10");
    EXPECT_EQ(marks[60].label, "12:01");
    // The fixed levels keep their own marks, cut to the range.
    const auto fixed = RulerMarksIn(2880, 100, 400);
    ASSERT_EQ(fixed.size(), 5u);  // 120, 180, ..., 360
    EXPECT_EQ(fixed[0].x, 120);
    EXPECT_EQ(fixed[0].label, "01:00");
    EXPECT_TRUE(fixed[1].label.isEmpty());
    EXPECT_TRUE(RulerMarksIn(kDeepest, 500, 500).empty());
}

}  // namespace
}  // namespace kestrel
