// Control states, transport, time navigation, the deferred seek, the play clock and speeds.
#include <cstdlib>
#include <string>

#include "logic_fixture.h"
#include "scoped_env.h"

namespace kestrel::testing {
namespace {

// ---- Control states ------------------------------------------------------------------------------------

TEST_F(LogicTest, WithoutACheckedChannelTransportZoomAndPlayPositionAreOff) {
    // Six channels loaded, none checked.
    Start(6);
    const ControlStates& s = view.states;
    EXPECT_FALSE(s.transport);
    EXPECT_FALSE(s.zoomSnapshotPrint);
    EXPECT_FALSE(s.setPlayPosition);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.speedText, "x1");
    // The command is taken, yet no pane gets a channel since nothing is checked.
    EXPECT_TRUE(controller.OnCommand(kPlay));  // commands still run; the view keeps the buttons disabled
    EXPECT_EQ(BoundPaneCount(), 0);

    Click({2});
    EXPECT_TRUE(view.states.transport);
    EXPECT_TRUE(view.states.zoomSnapshotPrint);
    EXPECT_TRUE(view.states.setPlayPosition);
}

TEST_F(LogicTest, RunningStatesDisableNavigationAndLayoutsUntilStop) {
    Start(6);
    // Two of six channels checked: stopped, the layout buttons read "11100000" as in the
    // six-channel case of LayoutButtons.
    Click({0, 1});
    for (int id : {kPlay, kSkipForward, kSkipBackward}) {
        SCOPED_TRACE(id);
        Press(id);
        EXPECT_TRUE(view.states.running);
        EXPECT_TRUE(view.states.transport);
        // Every layout button is off while a running state lasts.
        EXPECT_EQ(LayoutButtonStates(view.states), "00000000");
        EXPECT_FALSE(view.states.imageAdjust);
        Press(kStop);
        EXPECT_FALSE(view.states.running);
        EXPECT_EQ(LayoutButtonStates(view.states), "11100000");
    }
    // Frame steps leave the window not running.
    for (int id : {kFrameForward, kFrameBackward}) {
        Press(id);
        EXPECT_FALSE(view.states.running) << id;
    }
}

TEST_F(LogicTest, StopStandsInPlaysPlaceOnlyWhilePlaying) {
    Start(2);
    Click({0});
    EXPECT_FALSE(view.states.stopShown);
    Press(kPlay);
    // While Play runs, Stop takes its place and Play shows checked.
    EXPECT_TRUE(view.states.stopShown);
    EXPECT_TRUE(view.states.playChecked);
    Press(kSkipForward);
    // Skip forward is running but not Play, so Play shows again instead of Stop.
    EXPECT_FALSE(view.states.stopShown);
    EXPECT_TRUE(view.states.skipForwardChecked);
    EXPECT_FALSE(view.states.playChecked);
    Press(kStop);
    EXPECT_FALSE(view.states.stopShown);
    EXPECT_FALSE(view.states.skipForwardChecked);
}

struct ButtonCase {
    int channels;
    const char* enabled;  // 1-, 4-, 6-, 9-, 10-, 13-, 16-, 25-channel
};

class LayoutButtons : public LogicTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(LayoutButtons, FollowTheChannelCount) {
    // No channel is checked: the buttons follow the count alone.
    Start(GetParam().channels);
    EXPECT_EQ(LayoutButtonStates(view.states), GetParam().enabled);
    Press(kOnlyOne);
    EXPECT_TRUE(view.states.onlyOneChecked);
    EXPECT_EQ(LayoutButtonStates(view.states), "00000000") << "Only One locks the layout";
}

// A layout is enabled once the count exceeds the layout below it: 2 channels enable the 4-channel
// layout (2 > 1), 5 enable the 6-channel one (5 > 4), 7 the 9-channel one (7 > 6); from 17 on all
// eight are enabled.
INSTANTIATE_TEST_SUITE_P(Counts, LayoutButtons,
                         ::testing::Values(ButtonCase{0, "00000000"}, ButtonCase{1, "10000000"},
                                           ButtonCase{2, "11000000"}, ButtonCase{5, "11100000"},
                                           ButtonCase{6, "11100000"}, ButtonCase{7, "11110000"},
                                           ButtonCase{10, "11111000"}, ButtonCase{11, "11111100"},
                                           ButtonCase{14, "11111110"}, ButtonCase{17, "11111111"},
                                           ButtonCase{32, "11111111"}));

// Mute shows the state of the sound the controls act on in either mode (the window answers for the mode).
TEST_F(LogicTest, ExtendedModeAddsSmartSearchAndBothModesShowTheMute) {
    // Set before Start so the first control refresh already reads it.
    view.muted = true;
    Start(2);
    Click({0});
    EXPECT_FALSE(view.states.smartSearch);
    EXPECT_TRUE(view.states.muteChecked);
    view.muted = false;
    // The mute state is read afresh on each refresh.
    controller.RefreshControls();
    EXPECT_FALSE(view.states.muteChecked);
    view.muted = true;
    view.extended = true;
    controller.RefreshControls();
    EXPECT_TRUE(view.states.smartSearch);
    EXPECT_TRUE(view.states.muteChecked);
    // A second channel makes a grid, which takes smart search and zoom away even in extended mode.
    Click({1});  // multi view
    EXPECT_FALSE(view.states.smartSearch);
    EXPECT_FALSE(view.states.zoomSnapshotPrint);
}

TEST_F(LogicTest, OnlyTheFocusedPaneAdjustsInAStoppedSingleView) {
    Start(3);
    Click({1});
    EXPECT_TRUE(view.states.imageAdjust);
    // Pane 0 holds the single view's channel.
    EXPECT_TRUE(panes[0].imageAdjust);
    for (int i = 1; i < 32; ++i) EXPECT_FALSE(panes[static_cast<std::size_t>(i)].imageAdjust) << i;
    Press(kPlay);
    EXPECT_FALSE(panes[0].imageAdjust);
    Press(kStop);
    EXPECT_TRUE(panes[0].imageAdjust);
    Click({2});
    EXPECT_FALSE(view.states.imageAdjust);
    for (const FakePane& pane : panes) EXPECT_FALSE(pane.imageAdjust);
}

// ---- Hour and minute -----------------------------------------------------------------------------------

struct TimeStepCase {
    // Hour and minute before, the command pressed, and hour and minute expected after.
    int hour, minute, id, newHour, newMinute;
};

class TimeSteps : public LogicTest, public ::testing::WithParamInterface<TimeStepCase> {};

TEST_P(TimeSteps, WrapAndMarkTheSeekWithoutSeeking) {
    const TimeStepCase& c = GetParam();
    Start(1);
    Click({0});
    // SetPlayPosition seeks at once, so the calls are cleared after it to leave only what the step
    // does.
    controller.SetPlayPosition(c.hour, c.minute, 0);
    ClearPaneCalls();
    // The pending tick must equal this value, showing the press marked the seek at its own tick.
    now = 5000;
    Press(c.id);
    EXPECT_EQ(view.hour, c.newHour);
    EXPECT_EQ(view.minute, c.newMinute);
    // The timeline counts minutes of the day, e.g. 13:10 gives 790.
    EXPECT_EQ(view.timeline, c.newHour * 60 + c.newMinute);
    EXPECT_EQ(controller.PendingSeekTick(), 5000u);
    EXPECT_TRUE(panes[0].seeks.empty());
}

// Hour steps wrap 23 to 0 and back with the minute kept; minute steps carry into the hour, so 0:00
// minus one gives 23:59 and 23:59 plus one gives 0:00.
INSTANTIATE_TEST_SUITE_P(
    Wraps, TimeSteps,
    ::testing::Values(TimeStepCase{23, 10, kHourPlus, 0, 10}, TimeStepCase{0, 10, kHourMinus, 23, 10},
                      TimeStepCase{12, 10, kHourPlus, 13, 10}, TimeStepCase{0, 0, kMinuteMinus, 23, 59},
                      TimeStepCase{7, 0, kMinuteMinus, 6, 59}, TimeStepCase{7, 59, kMinutePlus, 8, 0},
                      TimeStepCase{23, 59, kMinutePlus, 0, 0}, TimeStepCase{7, 30, kMinutePlus, 7, 31},
                      TimeStepCase{7, 30, kMinuteMinus, 7, 29}));

// ---- Deferred seek -------------------------------------------------------------------------------------

TEST_F(LogicTest, ThreeMinutePressesSeekOnce300To500MsAfterTheLast) {
    Start(3);
    Click({0, 2});
    now += 1000;
    // Checking channels marks a seek; running the timer 1000 ticks later clears it before the
    // presses.
    controller.OnDeferredSeekTimer();  // the seek the checks marked
    controller.SetPlayPosition(10, 58, 0);
    ClearPaneCalls();

    // Presses at +50, +150 and +250, the timer at +0, +200, +400, ...: at +400 only 150 ticks have
    // passed since the last press, at +600 350 have, so the seek should land there.
    const uint32_t start = 20000, lastPress = start + 250;
    uint32_t soughtAt = 0;
    for (uint32_t t = start; t <= start + 1200; t += 50) {
        now = t;
        if (t == start + 50 || t == start + 150 || t == lastPress) Press(kMinutePlus);
        if ((t - start) % 200 == 0) {  // the 200 ms timer
            controller.OnDeferredSeekTimer();
            if (soughtAt == 0 && !panes[0].seeks.empty()) soughtAt = t;
        }
    }
    ASSERT_NE(soughtAt, 0u);
    EXPECT_GE(soughtAt - lastPress, 300u);
    EXPECT_LE(soughtAt - lastPress, 500u);
    for (int i : {0, 1})
        EXPECT_EQ(panes[static_cast<std::size_t>(i)].seeks, std::vector{At(2026, 12, 16, 11, 1, 0)}) << i;
    // Two checked channels occupy panes 0 and 1 only.
    EXPECT_TRUE(panes[2].seeks.empty()) << "an unbound pane";
    EXPECT_EQ(view.hour, 11);
    EXPECT_EQ(view.minute, 1);
    EXPECT_EQ(controller.PendingSeekTick(), 0u);
    EXPECT_EQ(controller.PlayState(), std::nullopt) << "a seek leaves the play state";
}

TEST_F(LogicTest, DeferredSeekCountsTicksAcrossTheWrapAndAtTickZero) {
    Start(1);
    Click({0});
    // 0xFFFFFF9C is 100 ticks before the 32-bit tick wraps, so mark + 200 reads 100 and the
    // elapsed time must still come out as 200; the second round marks at tick 0 itself.
    for (uint32_t mark : {0xFFFFFF9Cu, 0u}) {
        SCOPED_TRACE(mark);
        ClearPaneCalls();
        now = mark;
        controller.OnTimeChanged();
        // Even when marked at tick 0 the pending tick must read nonzero, since zero means no seek
        // pending.
        EXPECT_NE(controller.PendingSeekTick(), 0u);
        now = mark + 200;
        controller.OnDeferredSeekTimer();
        // 200 ticks is too soon; the one at 400 lands.
        EXPECT_TRUE(panes[0].seeks.empty());
        now = mark + 400;
        controller.OnDeferredSeekTimer();
        EXPECT_EQ(panes[0].seeks.size(), 1u);
    }
}

// A time chosen (or First pressed) just before Play or fast play: the deferred seek lands while the window
// plays, and the panes play on from the sought picture in that mode instead of halting there while the
// window still says it plays. Without a transport command the seek leaves them as they are.
TEST_F(LogicTest, ADeferredSeekThatLandsWhilePlayingPlaysOn) {
    Start(3);
    Click({0, 1});
    now += 1000;
    controller.OnDeferredSeekTimer();  // the seek the checks marked
    for (auto [command, mode] :
         {std::pair{kPlay, PlayMode::Play}, std::pair{kSkipForward, PlayMode::FastForward},
          std::pair{kSkipBackward, PlayMode::FastBackward}}) {
        SCOPED_TRACE(command);
        Press(kMinutePlus);  // marks the seek
        // The transport command comes before the marked seek is due, so the seek lands on a window
        // that already plays in that mode.
        Press(command);      // within the 300 ms
        ClearPaneCalls();
        now += 400;
        controller.OnDeferredSeekTimer();
        for (int i : {0, 1}) {
            const FakePane& pane = panes[static_cast<std::size_t>(i)];
            EXPECT_EQ(pane.seeks.size(), 1u) << i;
            // One SetPlayMode per bound pane after the seek, in the command's mode.
            EXPECT_EQ(pane.modes, std::vector{mode}) << i;
        }
        EXPECT_TRUE(panes[2].modes.empty()) << "an unbound pane";
        Press(kStop);
    }
    ClearPaneCalls();
    Press(kMinutePlus);
    now += 400;
    controller.OnDeferredSeekTimer();
    EXPECT_EQ(panes[0].seeks.size(), 1u);
    // With no transport command since Stop, the panes are only sought.
    EXPECT_TRUE(panes[0].modes.empty()) << "stopped: the seek alone";
}

// ---- Speeds --------------------------------------------------------------------------------------------

struct SpeedCase {
    // Test name, channels checked, presses, expected speed text and expected bound.
    const char* name;
    int checked;
    std::vector<int> presses;
    const char* text;
    double maxSpeed;
};

class Speeds : public LogicTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(Speeds, StayWithinTheTableAndTheBound) {
    const SpeedCase& c = GetParam();
    Start(c.checked);
    // Channels are checked one click at a time, so each count passes through every smaller one.
    for (int i = 0; i < c.checked; ++i) Click({i});
    for (int id : c.presses) Press(id);
    EXPECT_EQ(view.states.speedText, c.text);
    EXPECT_EQ(controller.MaxSpeed(), c.maxSpeed);
    for (int i = 0; i < c.checked; ++i) {
        const auto& speeds = panes[static_cast<std::size_t>(i)].speeds;
        if (!speeds.empty()) {
            // The last speed a pane was given must equal the view's speed.
            EXPECT_EQ(speeds.back(), controller.CurrentViewSpeed()) << i;
        }
    }
}

// From x1, six presses stop at the table's ends, 1/10 and x10; one step down from x1 is 1/2. Nine
// channels start at 1/2, so the first press reaches x1 and the bound holds the second.
INSTANTIATE_TEST_SUITE_P(
    Table, Speeds,
    ::testing::Values(SpeedCase{"SlowestStays", 1, std::vector<int>(6, kSpeedMinus), "1/10", kFastestSpeed},
                      SpeedCase{"FastestStays", 1, std::vector<int>(6, kSpeedPlus), "x10", kFastestSpeed},
                      SpeedCase{"OneStepDown", 1, {kSpeedMinus}, "1/2", kFastestSpeed},
                      SpeedCase{"TwoChannelsX4", 2, std::vector<int>(3, kSpeedPlus), "x4", 4.0},
                      SpeedCase{"ThreeChannelsX2", 3, std::vector<int>(2, kSpeedPlus), "x2", 2.0},
                      SpeedCase{"EightChannelsX1", 8, {kSpeedPlus}, "x1", 1.0},
                      SpeedCase{"NineChannelsHalf", 9, {}, "1/2", kCrowdedBound},
                      SpeedCase{"NineChannelsUpToX1", 9, {kSpeedPlus, kSpeedPlus}, "x1", kCrowdedBound}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogicTest, CheckingANinthChannelBoundsToX1AndSetsHalfSpeed) {
    Start(9);
    for (int i = 0; i < 8; ++i) Click({i});
    Press(kSpeedMinus);
    Press(kSpeedMinus);
    EXPECT_EQ(view.states.speedText, "1/4");
    ClearPaneCalls();
    // Checking the ninth channel resets the speed to 1/2 even from the slower 1/4.
    Click({8});
    EXPECT_EQ(controller.MaxSpeed(), kCrowdedBound);
    EXPECT_EQ(controller.CurrentViewSpeed(), kCrowdedSpeed);
    EXPECT_EQ(view.states.speedText, "1/2");
    // Each of the nine bound panes gets exactly one SetSpeed(0.5).
    for (int i = 0; i < 9; ++i) EXPECT_EQ(panes[static_cast<std::size_t>(i)].speeds, std::vector{0.5}) << i;
    // Channels 0 and 1 stay checked, so the bound is the two-channel x4 while the speed stays at
    // 1/2.
    Click({8, 7, 6, 5, 4, 3, 2});  // back to 2 channels: the bound rises, the speed stays
    EXPECT_EQ(controller.MaxSpeed(), 4.0);
    EXPECT_EQ(view.states.speedText, "1/2");
}

struct SpeedTooltipCase {
    const char* name;
    int checked;
    // Positive: that many Speed + presses; negative: that many Speed - presses; zero: none.
    int speedPresses;  // speed + (or speed - when negative) after checking the channels
    const char* tooltip;
};

class SpeedPlusTooltip : public LogicTest, public ::testing::WithParamInterface<SpeedTooltipCase> {
protected:
    // Fixes the language so the tooltip text compares against English strings.
    test::ScopedEnv language_{"KESTREL_LANG", "eng"};
};

// Speed + says so exactly when the bound of the checked channels, not the table's end, stops it.
TEST_P(SpeedPlusTooltip, NamesTheBoundThatHoldsTheSpeed) {
    const SpeedTooltipCase& c = GetParam();
    Start(c.checked);
    for (int i = 0; i < c.checked; ++i) Click({i});
    Press(c.speedPresses < 0 ? kSpeedMinus : kSpeedPlus, std::abs(c.speedPresses));
    EXPECT_EQ(view.states.speedPlusTooltip, c.tooltip);
}

// The longer text appears only when the speed has reached the bound and the bound is below x10:
// two channels after three presses sit at x4, while at 1/2 with nine channels there is still room
// below the bound.
INSTANTIATE_TEST_SUITE_P(
    Table, SpeedPlusTooltip,
    ::testing::Values(
        SpeedTooltipCase{"OneChannelAtX10", 1, 6, "Speed +"},
        SpeedTooltipCase{"TwoChannelsBelowTheBound", 2, 1, "Speed +"},
        SpeedTooltipCase{"TwoChannelsAtX4", 2, 3, "Speed + (with 2 channels checked, x4 is the fastest)"},
        SpeedTooltipCase{"FourChannelsAtX2", 4, 1, "Speed + (with 4 channels checked, x2 is the fastest)"},
        SpeedTooltipCase{"EightChannelsAtX1", 8, 0, "Speed + (with 8 channels checked, x1 is the fastest)"},
        SpeedTooltipCase{"EightChannelsSlower", 8, -1, "Speed +"},
        SpeedTooltipCase{"NineChannelsAtHalf", 9, 0, "Speed +"},
        SpeedTooltipCase{"NineChannelsAtX1", 9, 1, "Speed + (with 9 channels checked, x1 is the fastest)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogicTest, SpeedPlusTooltipFollowsABoundThatLeavesTheSpeed) {
    test::ScopedEnv language("KESTREL_LANG", "eng");
    Start(8);
    Click({0, 1, 2, 3});  // x1 below the bound of x2
    EXPECT_EQ(view.states.speedPlusTooltip, "Speed +");
    // Six channels checked lower the bound from x2 to x1, and the current x1 now sits at it.
    Press(kLayout6);  // checks six channels: the bound becomes x1 and the speed stays
    EXPECT_EQ(controller.CurrentViewSpeed(), 1.0);
    EXPECT_EQ(view.states.speedPlusTooltip, "Speed + (with 6 channels checked, x1 is the fastest)");
}

TEST(SpeedIndexTest, FirstStepAtLeastTheFactor) {
    // SpeedIndex gives the first step at least the factor: 0.01 gives step 0, 11 beyond the last
    // step gives 10; 0.1667 and 0.167 both give 2, so step 1 lies below 0.1667.
    const std::pair<double, int> cases[] = {{0.01, 0}, {0.1, 0}, {0.125, 1}, {0.1667, 2}, {0.167, 2},
                                            {0.2, 3},  {1.0, 5}, {1.5, 6},   {10.0, 10},  {11.0, 10}};
    for (const auto& [factor, index] : cases) EXPECT_EQ(SpeedIndex(factor), index) << factor;
}

// ---- Transport -----------------------------------------------------------------------------------------

struct TransportCase {
    std::vector<int> presses;
    PlayMode state;
};

class Transport : public LogicTest, public ::testing::WithParamInterface<TransportCase> {};

TEST_P(Transport, ReachesItsStateOnEveryBoundPane) {
    Start(3);
    Click({0, 2});
    for (int id : GetParam().presses) Press(id);
    EXPECT_EQ(controller.PlayState(), GetParam().state);
    // Only the last mode each bound pane was given is checked.
    for (int i : {0, 1}) EXPECT_EQ(panes[static_cast<std::size_t>(i)].modes.back(), GetParam().state);
    EXPECT_TRUE(panes[2].modes.empty()) << "unbound";
}

// A second press of the same skip goes back to Play, the other skip turns the direction;
// kFrameBackward gives StepBackward and kKeyFrameBackward FrameBackward.
INSTANTIATE_TEST_SUITE_P(
    States, Transport,
    ::testing::Values(TransportCase{{kPlay}, PlayMode::Play}, TransportCase{{kPlay, kStop}, PlayMode::Stop},
                      TransportCase{{kFrameForward}, PlayMode::FrameForward},
                      TransportCase{{kFrameBackward}, PlayMode::StepBackward},
                      TransportCase{{kKeyFrameBackward}, PlayMode::FrameBackward},
                      TransportCase{{kSkipForward}, PlayMode::FastForward},
                      TransportCase{{kSkipForward, kSkipForward}, PlayMode::Play},
                      TransportCase{{kSkipBackward}, PlayMode::FastBackward},
                      TransportCase{{kSkipBackward, kSkipBackward}, PlayMode::Play},
                      TransportCase{{kSkipForward, kSkipBackward}, PlayMode::FastBackward},
                      TransportCase{{kSkipBackward, kSkipForward}, PlayMode::FastForward},
                      TransportCase{{kPlay, kSkipForward}, PlayMode::FastForward},
                      TransportCase{{kStepForward}, PlayMode::StepForward},
                      TransportCase{{kStepBackward}, PlayMode::StepBackward},
                      TransportCase{{kPlay, kStepBackward}, PlayMode::StepBackward}));

// Playing panes stop on frames of their own: a step first lands every other bound pane on the instant
// the focused pane shows (the first bound one when the focused pane shows nothing), then steps them all.
// Stopped panes step from where they are.
TEST_F(LogicTest, AStepWhilePlayingLandsThePanesOnTheLeadersInstantFirst) {
    Start(3);
    Click({0, 1, 2});
    // A different second on each pane shows which pane's instant the others were sought to.
    panes[0].time = At(2026, 12, 16, 10, 0, 5);
    panes[1].time = At(2026, 12, 16, 10, 0, 6);
    panes[2].time = At(2026, 12, 16, 10, 0, 7);
    for (int id : {kStepBackward, kStepForward}) {
        Press(kPlay);
        ClearPaneCalls();
        Press(id);
        const PlayMode step = id == kStepBackward ? PlayMode::StepBackward : PlayMode::StepForward;
        const int leader = controller.FocusedPane();
        ASSERT_GE(leader, 0);
        ASSERT_LT(leader, 3);
        for (int i = 0; i < 3; ++i) {
            const FakePane& pane = panes[static_cast<std::size_t>(i)];
            // Every bound pane is stopped, then given the step.
            EXPECT_EQ(pane.modes, (std::vector{PlayMode::Stop, step})) << i;
            // The leader keeps its own frame; each other pane is sought to the leader's instant.
            if (i == leader)
                EXPECT_TRUE(pane.seeks.empty()) << i;
            else
                EXPECT_EQ(pane.seeks, std::vector{*panes[static_cast<std::size_t>(leader)].time}) << i;
        }
        EXPECT_EQ(controller.PlayState(), step);
        ClearPaneCalls();
        // The first step left the panes stopped, so the second step lands nothing.
        Press(id);  // stopped: no landing
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(panes[static_cast<std::size_t>(i)].modes, std::vector{step}) << i;
            EXPECT_TRUE(panes[static_cast<std::size_t>(i)].seeks.empty()) << i;
        }
    }
}

TEST_F(LogicTest, PlayAndSkipTwiceRealignAllPanesToTheFirstPanesTime) {
    Start(3);
    Click({0, 1, 2});
    // Pane 0 has no time to report, so 10:00:05 of pane 1 is the instant every pane, pane 1
    // included, is sought to.
    panes[1].time = At(2026, 12, 16, 10, 0, 5);  // pane 0 has no open file
    panes[2].time = At(2026, 12, 16, 10, 0, 9);
    for (const std::vector<int>& presses :
         {std::vector<int>{kPlay}, std::vector<int>{kSkipForward, kSkipForward},
          std::vector<int>{kSkipBackward, kSkipBackward}}) {
        // A stopped start for each round, so Play and each double skip begin from the same state.
        Press(kStop);
        ClearPaneCalls();
        for (int id : presses) Press(id);
        for (int i = 0; i < 3; ++i) {
            const FakePane& pane = panes[static_cast<std::size_t>(i)];
            EXPECT_EQ(pane.seeks, std::vector{At(2026, 12, 16, 10, 0, 5)}) << i;
            EXPECT_EQ(pane.modes.back(), PlayMode::Play);
        }
    }
    ClearPaneCalls();
    Press(kSkipForward);
    // A single skip is fast play, which seeks nothing.
    EXPECT_TRUE(panes[0].seeks.empty()) << "no realignment into fast play";
}

TEST_F(LogicTest, LastPlayedItemIsKeptOnlyWhilePlayingOrStepping) {
    Start(1);
    Click({0});
    const RecordItem item = Item(At(2026, 12, 16, 9), At(2026, 12, 16, 9, 5), 1, "/r/x.mp4");
    // Each command, with whether the item handed in right after it is kept; 0 sends no command.
    const std::pair<int, bool> cases[] = {{0, false},
                                          {kPlay, true},
                                          {kStop, false},
                                          {kFrameForward, true},
                                          {kFrameBackward, true},
                                          {kSkipForward, true},
                                          {kSkipBackward, true}};
    for (const auto& [id, kept] : cases) {
        if (id != 0) Press(id);
        controller.ItemFinished(item);
        EXPECT_EQ(controller.LastPlayedItem().has_value(), kept) << id;
        Press(kStop);
        EXPECT_FALSE(controller.LastPlayedItem().has_value()) << "stop clears it";
    }
}

// ---- First and last ------------------------------------------------------------------------------------

TEST_F(LogicTest, FirstAndLastTakeTheBoundChannelsExtremesOfTheDay) {
    Start(4);
    Click({0, 1, 2});
    // Checked channels 0 to 2: the earliest begin on the day is channel 1's 07:59:59 and the
    // latest end channel 2's 23:10; unchecked channel 3 and the next day's item are ignored.
    AddItem(0, Item(At(2026, 12, 16, 8, 10), At(2026, 12, 16, 8, 20)));
    AddItem(0, Item(At(2026, 12, 16, 21, 0), At(2026, 12, 16, 22, 30, 15)));
    AddItem(0, Item(At(2026, 12, 17, 6, 0), At(2026, 12, 17, 6, 5)));  // another day
    AddItem(1, Item(At(2026, 12, 16, 7, 59, 59), At(2026, 12, 16, 8, 5)));
    AddItem(2, Item(At(2026, 12, 16, 12, 0), At(2026, 12, 16, 23, 10)));
    AddItem(3, Item(At(2026, 12, 16, 1, 0), At(2026, 12, 16, 23, 59, 59)));  // not checked
    now = 7000;
    // The seconds are dropped on the timeline: 07:59:59 gives minute 479; the press also marks a
    // seek.
    Press(kFirst);
    EXPECT_EQ(view.timeline, 7 * 60 + 59);
    EXPECT_EQ(controller.PendingSeekTick(), 7000u);
    Press(kLast);
    EXPECT_EQ(view.timeline, 23 * 60 + 10);

    // A day with no recordings: running the timer first clears the seek First and Last marked.
    view.calendarDay = At(2026, 12, 18);
    now += 1000;
    controller.OnDeferredSeekTimer();
    Press(kFirst);
    Press(kLast);
    EXPECT_EQ(view.timeline, 23 * 60 + 10) << "no recording: nothing changes";
    EXPECT_EQ(controller.PendingSeekTick(), 0u);
}

// ---- Play clock ----------------------------------------------------------------------------------------

TEST_F(LogicTest, PlayClockFollowsTheFirstPaneOnTheDayAndLetsTheOthersJoin) {
    Start(3);
    Click({0, 1, 2});
    // Pane 0 is still on the day before, so the clock follows pane 1, the first pane on the
    // calendar day: 10:20 gives timeline 620.
    panes[0].time = At(2026, 12, 15, 23, 59, 58);  // still on the day before
    panes[1].time = At(2026, 12, 16, 10, 20, 30);
    panes[2].time = At(2026, 12, 16, 10, 20, 29);
    for (FakePane& pane : panes) pane.fileOpen = true;
    Press(kSkipForward);
    ClearPaneCalls();
    controller.OnPlayClockTimer();
    EXPECT_EQ(view.timeline, 620);
    EXPECT_EQ(view.hour, 10);
    EXPECT_EQ(view.minute, 20);
    // Pane 1 is the leader; every other pane, the unbound pane 31 included, is told to play from
    // its time in fast-forward mode.
    EXPECT_TRUE(panes[1].playFroms.empty());
    for (int i : {0, 2, 31}) {
        ASSERT_EQ(panes[static_cast<std::size_t>(i)].playFroms.size(), 1u) << i;
        EXPECT_EQ(panes[static_cast<std::size_t>(i)].playFroms[0].first, At(2026, 12, 16, 10, 20, 30));
        EXPECT_EQ(panes[static_cast<std::size_t>(i)].playFroms[0].second, PlayMode::FastForward);
    }
    EXPECT_EQ(controller.PlayState(), PlayMode::FastForward);

    Press(kStop);
    ClearPaneCalls();
    view.timeline = 0;
    controller.OnPlayClockTimer();
    // After Stop the timer leaves the timeline and the panes alone.
    EXPECT_EQ(view.timeline, 0) << "the clock only runs in Play and fast play";
    EXPECT_TRUE(panes[0].playFroms.empty());
}

struct ClockCase {
    const char* name;
    // The command pressed first.
    int command;                           // the running state
    std::optional<RecordItem> lastPlayed;  // handed in by ItemFinished
    // What the timeline shows when the timer runs.
    int timelineMinutes;
    std::optional<SystemTime> playFrom;  // nothing: the clock stops
};

class AllIdle : public LogicTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(AllIdle, PlayClockMovesToTheNeighbouringRecordingOrStops) {
    const ClockCase& c = GetParam();
    Start(3);
    Click({0, 1});
    // Checked channels 0 and 1 hold 10:00-10:05, 10:20-10:25, 10:30-10:35 and 10:30-10:34;
    // unchecked channel 2 holds 10:10-10:12.
    AddItem(0, Item(At(2026, 12, 16, 10, 0), At(2026, 12, 16, 10, 5), 2, "/r/a1"));
    AddItem(0, Item(At(2026, 12, 16, 10, 30), At(2026, 12, 16, 10, 35), 2, "/r/a2"));
    AddItem(1, Item(At(2026, 12, 16, 10, 20), At(2026, 12, 16, 10, 25), 2, "/r/b1"));
    AddItem(1, Item(At(2026, 12, 16, 10, 30), At(2026, 12, 16, 10, 34), 2, "/r/b2"));
    AddItem(2, Item(At(2026, 12, 16, 10, 10), At(2026, 12, 16, 10, 12), 2, "/r/c1"));  // not checked
    Press(c.command);
    if (c.lastPlayed) controller.ItemFinished(*c.lastPlayed);
    view.timeline = c.timelineMinutes;
    ClearPaneCalls();
    controller.OnPlayClockTimer();
    if (c.playFrom) {
        EXPECT_NE(controller.PlayState(), PlayMode::Stop);
        // All 32 panes, bound or not, get exactly one PlayFrom in the current mode.
        for (const FakePane& pane : panes) {
            ASSERT_EQ(pane.playFroms.size(), 1u);
            EXPECT_EQ(pane.playFroms[0].first, *c.playFrom);
            EXPECT_EQ(pane.playFroms[0].second, controller.PlayState());
        }
    } else {
        EXPECT_EQ(controller.PlayState(), PlayMode::Stop);
        EXPECT_FALSE(controller.LastPlayedItem().has_value());
        EXPECT_EQ(panes[0].modes, std::vector{PlayMode::Stop});
        EXPECT_TRUE(panes[0].playFroms.empty());
    }
}

// Forward, the next begin after the finished item's end: 10:05 gives 10:20, since unchecked
// channel 2's 10:10 is ignored. Without an item the timeline's 10:15 is used. Backward, the latest
// end before the item's begin: 10:30 gives 10:25, and nothing comes before 10:00.
INSTANTIATE_TEST_SUITE_P(
    Table, AllIdle,
    ::testing::Values(
        ClockCase{"NextAfterTheFinishedItem", kPlay, Item(At(2026, 12, 16, 10, 0), At(2026, 12, 16, 10, 5)),
                  0, At(2026, 12, 16, 10, 20)},
        ClockCase{"NextAcrossChannels", kPlay, Item(At(2026, 12, 16, 10, 20), At(2026, 12, 16, 10, 25)), 0,
                  At(2026, 12, 16, 10, 30)},
        ClockCase{"StopAfterTheLast", kPlay, Item(At(2026, 12, 16, 10, 30), At(2026, 12, 16, 10, 35)), 0,
                  std::nullopt},
        ClockCase{"FromTheTimelineWithoutAnItem", kPlay, std::nullopt, 10 * 60 + 15,
                  At(2026, 12, 16, 10, 20)},
        ClockCase{"BackwardToTheLatestEnd", kSkipBackward,
                  Item(At(2026, 12, 16, 10, 30), At(2026, 12, 16, 10, 35)), 0, At(2026, 12, 16, 10, 25)},
        ClockCase{"BackwardStopsAtTheStart", kSkipBackward,
                  Item(At(2026, 12, 16, 10, 0), At(2026, 12, 16, 10, 5)), 0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogicTest, ARecordingShorterThanASecondIsNotReplayedForever) {
    Start(1);
    Click({0});
    // Begins and ends on the same second, 10:40:00.
    const RecordItem blink = Item(At(2026, 12, 16, 10, 40), At(2026, 12, 16, 10, 40), 2, "/r/blink");
    AddItem(0, Item(At(2026, 12, 16, 10, 30), At(2026, 12, 16, 10, 35), 2, "/r/a"));
    AddItem(0, blink);
    AddItem(0, Item(At(2026, 12, 16, 10, 40, 1), At(2026, 12, 16, 10, 45), 2, "/r/b"));
    for (int id : {kPlay, kSkipBackward}) {
        Press(id);
        controller.ItemFinished(blink);
        ClearPaneCalls();
        controller.OnPlayClockTimer();
        ASSERT_EQ(panes[0].playFroms.size(), 1u) << id;
        // Play moves past the blink to the next item's 10:40:01; backward moves to the previous
        // item's end, 10:35.
        EXPECT_EQ(panes[0].playFroms[0].first,
                  id == kPlay ? At(2026, 12, 16, 10, 40, 1) : At(2026, 12, 16, 10, 35));
        Press(kStop);
    }
}

TEST_F(LogicTest, NoMoveOnWhileAnyPaneHasItsFileOpen) {
    Start(2);
    Click({0, 1});
    AddItem(0, Item(At(2026, 12, 16, 10, 30), At(2026, 12, 16, 10, 35)));
    Press(kPlay);
    // Pane 7 is not bound to any channel.
    panes[7].fileOpen = true;  // even an unbound pane counts
    ClearPaneCalls();
    controller.OnPlayClockTimer();
    EXPECT_EQ(controller.PlayState(), PlayMode::Play);
    EXPECT_TRUE(panes[0].playFroms.empty());
}

// ---- Set Play Position and the motion search's jump ----------------------------------------------------

TEST_F(LogicTest, GotoTimeSeeksBoundPanesToTheSecond) {
    Start(3);
    Click({0, 1});
    ClearPaneCalls();
    // 37230 seconds into the day is 10:20:30.
    controller.OnGotoTime(10 * 3600 + 20 * 60 + 30);
    EXPECT_EQ(view.hour, 10);
    EXPECT_EQ(view.minute, 20);
    EXPECT_EQ(view.timeline, 620);
    for (int i : {0, 1})
        EXPECT_EQ(panes[static_cast<std::size_t>(i)].seeks, std::vector{At(2026, 12, 16, 10, 20, 30)});
    EXPECT_TRUE(panes[2].seeks.empty());

    ClearPaneCalls();
    // -1, 86400 (one past the day's last second) and 2^30 are each ignored.
    for (int outside : {-1, 86400, 1 << 30}) controller.OnGotoTime(outside);
    EXPECT_TRUE(panes[0].seeks.empty());
    EXPECT_EQ(view.timeline, 620);
}

TEST_F(LogicTest, PlayPositionStartsFromTheFocusedPaneElseTheTimeline) {
    Start(2);
    Click({0});
    view.timeline = 620;
    int h = -1, m = -1, s = -1;
    // No pane reports a time, so the timeline's minute 620 gives 10:20:00.
    controller.PlayPositionStart(h, m, s);
    EXPECT_EQ(std::vector({h, m, s}), std::vector({10, 20, 0}));
    panes[0].time = At(2026, 12, 16, 11, 12, 13);
    controller.PlayPositionStart(h, m, s);
    EXPECT_EQ(std::vector({h, m, s}), std::vector({11, 12, 13}));

    ClearPaneCalls();
    // Unlike the hour and minute steps, the seek happens at once.
    controller.SetPlayPosition(9, 8, 7);
    EXPECT_EQ(view.timeline, 9 * 60 + 8);
    EXPECT_EQ(view.hour, 9);
    EXPECT_EQ(panes[0].seeks, std::vector{At(2026, 12, 16, 9, 8, 7)});
}

}  // namespace
// ---- Keys of the daily work ----------------------------------------------------------------------------

// Space stops whatever plays, reverse play included (it used to switch reverse play to forward play),
// and plays from any state that does not.
struct SpaceCase {
    const char* name;
    // The command sent before Space, and the state expected afterwards.
    int before;  // command given first, 0: none
    PlayMode after;
};

class SpaceKey : public LogicTest, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(SpaceKey, StopsEveryPlayingStateAndPlaysOtherwise) {
    Start(4);
    Click({0, 1});
    if (GetParam().before != 0) Press(GetParam().before);
    ClearPaneCalls();
    Press(kPlayOrStop);
    EXPECT_EQ(controller.PlayState(), GetParam().after);
    for (int pane : {0, 1}) {
        ASSERT_FALSE(panes[std::size_t(pane)].modes.empty()) << pane;
        EXPECT_EQ(panes[std::size_t(pane)].modes.back(), GetParam().after) << pane;
    }
    // Only Play counts as running here; Stop does not.
    EXPECT_EQ(view.states.running, GetParam().after == PlayMode::Play);
}

INSTANTIATE_TEST_SUITE_P(Keys, SpaceKey,
                         ::testing::Values(SpaceCase{"Idle", 0, PlayMode::Play},
                                           SpaceCase{"Playing", kPlay, PlayMode::Stop},
                                           SpaceCase{"Reverse", kSkipBackward, PlayMode::Stop},
                                           SpaceCase{"FastForward", kSkipForward, PlayMode::Stop},
                                           SpaceCase{"Stopped", kStop, PlayMode::Play},
                                           SpaceCase{"AfterAFrameStep", kFrameForward, PlayMode::Play}),
                         [](const ::testing::TestParamInfo<SpaceCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(LogicTest, SpaceWithoutACheckedChannelDoesNothing) {
    Start(3);
    Press(kPlayOrStop);
    // No channel is checked, so no play state is ever set.
    EXPECT_FALSE(controller.PlayState().has_value());
    EXPECT_FALSE(view.states.running);
}

// Down and Up move the single view to the next or previous channel of the list, wrapping at its ends;
// a grid, or a single view of no channel, stays as it is.
struct ChannelStepCase {
    const char* name;
    int channels;
    // Indexes clicked in order; a single index gives the single view.
    std::vector<int> checked;  // clicked in this order (one: the single view)
    int command;
    // The indexes checked afterwards.
    std::vector<int> expected;  // checked afterwards
};

class ChannelKeys : public LogicTest, public ::testing::WithParamInterface<ChannelStepCase> {};

TEST_P(ChannelKeys, StepTheSingleViewThroughTheList) {
    const ChannelStepCase& c = GetParam();
    Start(c.channels);
    for (int index : c.checked) Click({index});
    const bool single = c.checked.size() == 1;
    Press(c.command);
    EXPECT_EQ(view.Checked(), c.expected);
    if (single) {
        EXPECT_FALSE(view.multi);
        // The bound pane follows the new channel.
        EXPECT_EQ(BoundChannelIndexes(), c.expected);
    }
}

// Next and previous step the single view's index through the list and wrap at its ends; a grid, no
// checked channel or a one-channel list stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Keys, ChannelKeys,
    ::testing::Values(ChannelStepCase{"Next", 4, {1}, kNextChannel, {2}},
                      ChannelStepCase{"Previous", 4, {1}, kPreviousChannel, {0}},
                      ChannelStepCase{"NextWrapsToTheFirst", 4, {3}, kNextChannel, {0}},
                      ChannelStepCase{"PreviousWrapsToTheLast", 4, {0}, kPreviousChannel, {3}},
                      ChannelStepCase{"GridStays", 4, {0, 2}, kNextChannel, {0, 2}},
                      ChannelStepCase{"NothingCheckedStays", 4, {}, kNextChannel, {}},
                      ChannelStepCase{"OneChannelStays", 1, {0}, kNextChannel, {0}}),
    [](const ::testing::TestParamInfo<ChannelStepCase>& info) { return std::string(info.param.name); });

}  // namespace kestrel::testing
