// Layout geometry, the layout for a channel count, layout buttons, Zoom, Only One and the double-click.
#include <numeric>
#include <string>

#include "logic_fixture.h"

namespace kestrel::testing {
namespace {

// Builds the list 0, 1, …, count - 1, which the tests compare with the checked and bound channel
// indexes; a count of 0 gives an empty list.
std::vector<int> Range(int count) {
    std::vector<int> out(static_cast<std::size_t>(count));
    std::iota(out.begin(), out.end(), 0);
    return out;
}

// ---- Geometry ------------------------------------------------------------------------------------------

struct RectCase {
    // Which layout, which pane's rect in it, and the rect expected for a 705 by 578 area.
    LayoutId layout;
    int pane;
    PaneRect rect;
};

class Geometry : public ::testing::TestWithParam<RectCase> {};

// The grid cases expect rects starting at 0 while the single cases land inside the origin 10, 20.
// For example, SingleBase's 352 by 288 pane is centred at 10 + (705 - 352) / 2 = 186 and 20 + (578
// - 288) / 2 = 165. On failure the message prints the actual rect's four edges.
TEST_P(Geometry, Of705By578At10And20) {
    const LayoutTable table = ComputeLayoutTable(705, 578, 10, 20);
    const RectCase& c = GetParam();
    const PaneRect& r = table[c.layout].rects[static_cast<std::size_t>(c.pane)];
    EXPECT_EQ(r, c.rect) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
}

// Worked values: Grid6's merged pane is 705 * 2 / 3 = 470 wide and 2 * (578 / 3 = 192) = 384 high.
// Grid10 and Grid13 use quarters: 705 / 4 = 176, so 528 = 3 * 176, and 578 / 4 = 144, so 288 = 2 *
// 144. Grid25 uses fifths: 141 by 115.
INSTANTIATE_TEST_SUITE_P(
    Rects, Geometry,
    ::testing::Values(
        RectCase{LayoutId::Grid4, 0, {0, 0, 352, 289}},  // 2 x 2: the last column takes the remainder
        RectCase{LayoutId::Grid4, 1, {352, 0, 705, 289}}, RectCase{LayoutId::Grid4, 3, {352, 289, 705, 578}},
        RectCase{LayoutId::Grid6, 0, {0, 0, 470, 384}},  // 6: cells 0, 1, 3, 4 merged
        RectCase{LayoutId::Grid6, 1, {470, 0, 705, 192}}, RectCase{LayoutId::Grid6, 5, {470, 384, 705, 578}},
        RectCase{LayoutId::Grid9, 8, {470, 384, 705, 578}},
        RectCase{LayoutId::Grid10, 0, {0, 0, 352, 288}},  // 10
        RectCase{LayoutId::Grid10, 1, {352, 0, 705, 288}}, RectCase{LayoutId::Grid10, 2, {0, 288, 176, 432}},
        RectCase{LayoutId::Grid10, 9, {528, 432, 705, 578}},
        RectCase{LayoutId::Grid13, 0, {0, 0, 352, 288}},  // 13
        RectCase{LayoutId::Grid13, 1, {352, 0, 528, 144}},
        RectCase{LayoutId::Grid13, 4, {528, 144, 705, 288}},
        RectCase{LayoutId::Grid13, 12, {528, 432, 705, 578}},
        RectCase{LayoutId::Grid16, 15, {528, 432, 705, 578}}, RectCase{LayoutId::Grid25, 0, {0, 0, 141, 115}},
        RectCase{LayoutId::Grid25, 24, {564, 460, 705, 578}},
        RectCase{LayoutId::SingleBase, 0, {186, 165, 538, 453}},    // the base pane size centred
        RectCase{LayoutId::SingleLarger, 0, {128, 117, 597, 501}},  // + d = 117, e = 96
        RectCase{LayoutId::SingleLargest, 0, {69, 69, 655, 549}},
        RectCase{LayoutId::SingleFull, 0, {10, 20, 715, 598}}));

TEST(GeometryTest, PaneCountsAndAnAreaBelowTheBaseSize) {
    const LayoutTable table = ComputeLayoutTable(705, 578, 0, 0);
    // One count per table entry in index order: the seven grids, then the four single layouts of
    // one pane each.
    const int counts[] = {4, 6, 9, 10, 13, 16, 25, 1, 1, 1, 1};
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].paneCount, counts[i]) << i;

    // d = (300 - kBasePaneWidth) / 3 = -17 and e = (200 - kBasePaneHeight) / 3 = -29, truncated toward zero.
    const LayoutTable small = ComputeLayoutTable(300, 200, 0, 0);
    // SingleLarger grows the 352 by 288 base pane by d and e, giving 335 by 259. Centring it gives
    // (300 - 335) / 2 = -17 and (200 - 259) / 2 = -29, so the rect reaches past the area's
    // top-left corner.
    EXPECT_EQ(small[LayoutId::SingleLarger].rects[0], (PaneRect{-17, -29, 318, 230}));
    // SingleLargest grows by 2d and 2e, giving 318 by 230, centred at (300 - 318) / 2 = -9 and
    // (200 - 230) / 2 = -15.
    EXPECT_EQ(small[LayoutId::SingleLargest].rects[0], (PaneRect{-9, -15, 309, 215}));
}

// ---- The layout for the checked count ------------------------------------------------------------------

struct CountCase {
    int checked;
    std::optional<LayoutId> layout;  // none: single view
    int panes;
};

// The logic fixture with a CountCase parameter, so each case starts from a fresh controller and
// fake view.
class LayoutForCount : public LogicTest, public ::testing::WithParamInterface<CountCase> {};

// Channels 0 to checked - 1 are clicked one at a time. The cases expect the smallest grid that
// holds them, with these exceptions: ten channels take Grid13 rather than Grid10, and 26 or 32
// still take Grid25. One channel gives the single view at SingleLarger.
TEST_P(LayoutForCount, PlacesThePanes) {
    const CountCase& c = GetParam();
    Start(32);
    for (int i = 0; i < c.checked; ++i) Click({i});
    EXPECT_EQ(BoundChannelIndexes(), Range(c.checked));
    if (!c.layout) {
        EXPECT_FALSE(view.multi);
        EXPECT_EQ(view.singlePane, 0);
        EXPECT_EQ(view.singleRect, controller.Layouts()[LayoutId::SingleLarger].rects[0]);
    } else {
        EXPECT_TRUE(view.multi);
        EXPECT_EQ(controller.MultiLayout(), c.layout);
        EXPECT_EQ(view.shownLayout.paneCount, c.panes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, LayoutForCount,
    ::testing::Values(CountCase{1, std::nullopt, 1}, CountCase{2, LayoutId::Grid4, 4},
                      CountCase{4, LayoutId::Grid4, 4}, CountCase{5, LayoutId::Grid6, 6},
                      CountCase{6, LayoutId::Grid6, 6}, CountCase{7, LayoutId::Grid9, 9},
                      CountCase{9, LayoutId::Grid9, 9}, CountCase{10, LayoutId::Grid13, 13},
                      CountCase{13, LayoutId::Grid13, 13}, CountCase{14, LayoutId::Grid16, 16},
                      CountCase{16, LayoutId::Grid16, 16}, CountCase{17, LayoutId::Grid25, 25},
                      CountCase{25, LayoutId::Grid25, 25}, CountCase{26, LayoutId::Grid25, 25},
                      CountCase{32, LayoutId::Grid25, 25}));

// Start already hides all panes once. Clicking channels 1 and 2 twice checks and then unchecks
// them, and leaving nothing checked hides everything a second time.
TEST_F(LogicTest, NoCheckedChannelShowsNothing) {
    Start(3);
    EXPECT_EQ(view.hideAll, 1);
    Click({1, 2});
    Click({1, 2});
    EXPECT_EQ(view.hideAll, 2);
    EXPECT_FALSE(view.multi);
    EXPECT_EQ(BoundPaneCount(), 0);
}

// The three panes of Grid13 beyond the ten channels stay unbound. The 10-pane button then keeps
// the same ten checks and only changes the layout.
TEST_F(LogicTest, TenCheckedChannelsTakeThe13PaneLayoutAndTheButtonThe10PaneOne) {
    Start(12);
    for (int i = 0; i < 10; ++i) Click({i});
    EXPECT_EQ(controller.MultiLayout(), LayoutId::Grid13);
    EXPECT_EQ(view.shownLayout.paneCount, 13);
    EXPECT_EQ(BoundChannelIndexes(), Range(10));
    for (int i = 10; i < 13; ++i)
        EXPECT_EQ(panes[static_cast<std::size_t>(i)].bound, nullptr) << "shown unbound";

    Press(kLayout10);
    EXPECT_EQ(controller.MultiLayout(), LayoutId::Grid10);
    EXPECT_EQ(view.shownLayout.paneCount, 10);
    EXPECT_EQ(view.Checked(), Range(10));
}

struct ButtonCase {
    int id;
    LayoutId layout;
    int checked;
};

class LayoutButton : public LogicTest, public ::testing::WithParamInterface<ButtonCase> {};

// Channels 20 to 22 are checked first so that each button visibly replaces the checks with the
// first N channels. Focus returns to pane 0.
TEST_P(LayoutButton, ChecksTheFirstChannelsAndKeepsItsLayout) {
    const ButtonCase& c = GetParam();
    Start(25);
    Click({20, 21, 22});
    Press(c.id);
    EXPECT_EQ(view.Checked(), Range(c.checked));
    EXPECT_EQ(BoundChannelIndexes(), Range(c.checked));
    EXPECT_EQ(controller.MultiLayout(), c.layout);
    EXPECT_EQ(view.shownLayout.paneCount, controller.Layouts()[c.layout].paneCount);
    EXPECT_EQ(controller.FocusedPane(), 0);
}

INSTANTIATE_TEST_SUITE_P(Buttons, LayoutButton,
                         ::testing::Values(ButtonCase{kLayout4, LayoutId::Grid4, 4},
                                           ButtonCase{kLayout6, LayoutId::Grid6, 6},
                                           ButtonCase{kLayout9, LayoutId::Grid9, 9},
                                           ButtonCase{kLayout10, LayoutId::Grid10, 10},
                                           ButtonCase{kLayout13, LayoutId::Grid13, 13},
                                           ButtonCase{kLayout16, LayoutId::Grid16, 16},
                                           ButtonCase{kLayout25, LayoutId::Grid25, 25}));

// Channels 2 to 4 are replaced by channel 0 alone, shown in the single view at its default
// SingleLarger size.
TEST_F(LogicTest, OneChannelButtonShowsChannelZeroAlone) {
    Start(5);
    Click({2, 3, 4});
    Press(kLayout1);
    EXPECT_EQ(view.Checked(), std::vector{0});
    EXPECT_EQ(BoundChannelIndexes(), std::vector{0});
    EXPECT_FALSE(view.multi);
    EXPECT_EQ(controller.SingleLayout(), LayoutId::SingleLarger);
}

// Layout numbers 11 and -1 and pane numbers 32 and -1 are each passed to ApplyLayout. After every
// call the single layout, its rect and the single view are expected unchanged.
TEST_F(LogicTest, ApplyLayoutRefusesIndexesOutOfRange) {
    Start(2);
    Click({0});
    const PaneRect before = view.singleRect;
    for (auto [layout, pane] : {std::pair{11, 0}, std::pair{-1, 0}, std::pair{9, 32}, std::pair{9, -1}}) {
        controller.ApplyLayout(static_cast<LayoutId>(layout), pane);
        EXPECT_EQ(controller.SingleLayout(), LayoutId::SingleLarger) << layout << " " << pane;
        EXPECT_EQ(view.singleRect, before);
        EXPECT_FALSE(view.multi);
    }
}

// ---- Zoom ----------------------------------------------------------------------------------------------

TEST_F(LogicTest, ZoomCyclesTheSingleLayoutsAndIsOffInMultiView) {
    Start(2);
    Click({0});
    for (LayoutId expected : {LayoutId::SingleLargest, LayoutId::SingleFull, LayoutId::SingleBase,
                              LayoutId::SingleLarger, LayoutId::SingleLargest}) {
        Press(kZoom);
        EXPECT_EQ(controller.SingleLayout(), expected);
        EXPECT_EQ(view.singleRect, controller.Layouts()[expected].rects[0]);
    }
    // With two channels checked the view is multi: the zoom state is off, and a Zoom press leaves
    // the single layout where it was.
    Click({1});
    EXPECT_FALSE(view.states.zoomSnapshotPrint);
    Press(kZoom);
    EXPECT_EQ(controller.SingleLayout(), LayoutId::SingleLargest);
    EXPECT_TRUE(view.multi);
    // Unchecking channel 1 returns to one channel, and the single rect is the layout zoomed to
    // before.
    Click({1});
    EXPECT_EQ(view.singleRect, controller.Layouts()[LayoutId::SingleLargest].rects[0])
        << "one channel again: the zoom is kept";
}

// ---- Only One ------------------------------------------------------------------------------------------

TEST_F(LogicTest, OnlyOneKeepsTheLowestChannelAndRestoresTheChecksWhenReleased) {
    // Checked in the order 3, 1, 5; Only One keeps 1, the lowest index, not the first clicked.
    // Every layout button reads off while it is on.
    Start(6);
    Click({3, 1, 5});
    ASSERT_TRUE(view.multi);
    Press(kOnlyOne);
    EXPECT_EQ(view.Checked(), std::vector{1});
    EXPECT_EQ(BoundChannelIndexes(), std::vector{1});
    EXPECT_FALSE(view.multi);
    EXPECT_EQ(LayoutButtonStates(view.states), "00000000");

    Click({4});
    EXPECT_EQ(view.Checked(), std::vector{4}) << "a second channel replaces the first";
    EXPECT_EQ(BoundChannelIndexes(), std::vector{4});

    // Releasing Only One restores the three saved checks and their four-pane layout, dropping
    // channel 4.
    Press(kOnlyOne);
    EXPECT_EQ(view.Checked(), (std::vector{1, 3, 5}));
    EXPECT_EQ(BoundChannelIndexes(), (std::vector{1, 3, 5}));
    EXPECT_TRUE(view.multi);
    EXPECT_EQ(controller.MultiLayout(), LayoutId::Grid4);
}

TEST_F(LogicTest, OnlyOneInSingleViewKeepsTheFocusedPanesChannel) {
    Start(4);
    Click({2});
    Press(kOnlyOne);
    EXPECT_EQ(view.Checked(), std::vector{2});
    EXPECT_EQ(BoundChannelIndexes(), std::vector{2});

    // Only One is released, channel 2 is unchecked, and Only One is pressed again. With nothing
    // checked it has no channel to keep.
    Press(kOnlyOne);
    Click({2});  // nothing checked, nothing shown
    Press(kOnlyOne);
    EXPECT_TRUE(view.Checked().empty());
}

// ---- Double-click between views ------------------------------------------------------------------------

TEST_F(LogicTest, DoubleClickIntoOneChannelAndBackAtTheSameSecondKeepingEachViewsSpeed) {
    // Nine checked channels start at the multi view's speed of 1/2. Pane 5's time is the instant
    // the double-click should carry into the single view.
    Start(9);
    for (int i = 0; i < 9; ++i) Click({i});
    ASSERT_EQ(controller.MultiSpeed(), 0.5);
    panes[5].time = At(2026, 12, 16, 10, 20, 30);
    Press(kPlay);
    ClearPaneCalls();

    // The double-click stops playback and seeks single pane 0 straight to pane 5's time. That is
    // why no deferred seek is left pending and the timeline shows 10:20.
    EXPECT_EQ(controller.OnPaneDoubleClick(5), 1);
    EXPECT_EQ(controller.PlayState(), PlayMode::Stop);
    EXPECT_EQ(view.Checked(), std::vector{5});
    EXPECT_EQ(BoundChannelIndexes(), std::vector{5});
    EXPECT_FALSE(view.multi);
    EXPECT_EQ(view.singlePane, 0);
    EXPECT_EQ(panes[0].seeks, std::vector{At(2026, 12, 16, 10, 20, 30)});
    EXPECT_EQ(view.hour, 10);
    EXPECT_EQ(view.minute, 20);
    EXPECT_EQ(controller.PendingSeekTick(), 0u) << "the seek already happened";
    EXPECT_EQ(panes[0].activations, 1);
    EXPECT_EQ(controller.MultiSpeed(), 0.5);

    Press(kSpeedPlus, 3);  // single view alone: 1/2 was never its speed
    EXPECT_EQ(view.states.speedText, "x6");
    panes[0].time = At(2026, 12, 16, 10, 21, 7);
    ClearPaneCalls();

    // Going back restores the nine checks and seeks every pane to the single pane's time. Each
    // view keeps its own speed: 1/2 for multi, 6 for single.
    EXPECT_EQ(controller.OnPaneDoubleClick(0), 1);
    EXPECT_EQ(view.Checked(), Range(9));
    EXPECT_EQ(BoundChannelIndexes(), Range(9));
    EXPECT_TRUE(view.multi);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(panes[static_cast<std::size_t>(i)].seeks, std::vector{At(2026, 12, 16, 10, 21, 7)}) << i;
    EXPECT_EQ(controller.MultiSpeed(), 0.5);
    EXPECT_EQ(controller.SingleSpeed(), 6.0);
    EXPECT_EQ(view.states.speedText, "1/2");
    EXPECT_EQ(controller.PendingSeekTick(), 0u);

    EXPECT_EQ(controller.OnPaneDoubleClick(2), 1);
    EXPECT_EQ(view.Checked(), std::vector{2});
    EXPECT_EQ(view.states.speedText, "x6");
    EXPECT_EQ(controller.MultiSpeed(), 0.5);
}

TEST_F(LogicTest, DoubleClickWithFewerThanTwoChannelsDoesNothing) {
    Start(1);
    // The 4-pane button with only one channel gives a multi view holding one channel. A
    // double-click there returns 0 and playback keeps running.
    Press(kLayout4);  // the 4-pane layout with the one channel there is
    ASSERT_TRUE(view.multi);
    Press(kPlay);
    EXPECT_EQ(controller.OnPaneDoubleClick(0), 0);
    EXPECT_EQ(controller.PlayState(), PlayMode::Play);
}

// The single view was reached by a click, not by Only One or a double-click, so no checks were
// saved. The double-click returns 0 and the check stays.
TEST_F(LogicTest, DoubleClickInSingleViewWithoutSavedChecksDoesNothing) {
    Start(3);
    Click({1});
    EXPECT_EQ(controller.OnPaneDoubleClick(0), 0) << "no saved checks to return to";
    EXPECT_EQ(view.Checked(), std::vector{1});
}

TEST_F(LogicTest, ReloadingTheChannelListUnbindsThePanesFirst) {
    Start(3);
    Click({0, 1});
    ASSERT_EQ(BoundPaneCount(), 2);
    // After the reload no pane is bound, although the same three channels are listed again.
    controller.LoadChannelList();
    EXPECT_EQ(BoundPaneCount(), 0) << "no pane may keep a record that was deleted";
    EXPECT_EQ(controller.ChannelCount(), 3);
}

}  // namespace
}  // namespace kestrel::testing
