// The position kept to the frame when the panes are bound anew, the one-picture step back of the frame
// button and Left, and the feedback where nothing plays.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "logic_fixture.h"

namespace kestrel::testing {
namespace {

SystemTime WithMs(SystemTime t, int ms) {
    t.milliseconds = static_cast<uint16_t>(ms);
    return t;
}

std::string Describe(const std::vector<SystemTime>& times) {
    std::string text;
    for (const SystemTime& t : times)
        text += std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second) +
                "." + std::to_string(t.milliseconds) + " ";
    return text;
}

class PositionTest : public LogicTest {
public:
    // What the user does, for the table's changes.
    void UserPresses(int id) { Press(id); }
    void UserClicks(int channel) { Click({channel}); }
    void UserDoubleClicks(int pane) { controller.OnPaneDoubleClick(pane); }

protected:
    // Four channels, 0 and 1 checked (the four-pane layout), the timeline at 09:05, nothing pending.
    void Prepare(bool lock) {
        Start(4);
        Click({0, 1});
        if (lock) Press(kOnlyOne);
        Settle();
        view.timeline = 9 * 60 + 5;
        ClearPaneCalls();
    }
    void Settle() {
        now += 1000;
        controller.OnDeferredSeekTimer();
    }
    // Every bound pane was sought to `time` to the millisecond, and by nothing else.
    void ExpectAllAt(const SystemTime& time) {
        ASSERT_GT(BoundPaneCount(), 0);
        for (std::size_t i = 0; i < panes.size(); ++i) {
            if (panes[i].bound == nullptr) continue;
            EXPECT_TRUE(panes[i].seeks.empty()) << "pane " << i << " also went to the timeline's time";
            ASSERT_EQ(panes[i].pictureSeeks.size(), 1u)
                << "pane " << i << ": " << Describe(panes[i].pictureSeeks);
            EXPECT_EQ(panes[i].pictureSeeks[0], time) << "pane " << i;
            EXPECT_EQ(panes[i].pictureSeeks[0].milliseconds, time.milliseconds) << "pane " << i;
        }
    }
};

struct ChangeCase {
    const char* name;
    bool lock;  // Lock pressed before (the single view of one channel)
    std::function<void(PositionTest&)> change;
};

const ChangeCase kChanges[] = {
    {"LayoutButton9", false, [](PositionTest& t) { t.UserPresses(kLayout9); }},
    {"LayoutButton1", false, [](PositionTest& t) { t.UserPresses(kLayout1); }},
    {"Lock", false, [](PositionTest& t) { t.UserPresses(kOnlyOne); }},
    {"LockReleased", true, [](PositionTest& t) { t.UserPresses(kOnlyOne); }},
    {"ChannelChecked", false, [](PositionTest& t) { t.UserClicks(3); }},
    {"ChannelUnchecked", false, [](PositionTest& t) { t.UserClicks(1); }},
    {"OtherChannelInSingleView", true, [](PositionTest& t) { t.UserClicks(2); }},
    {"DoubleClickToSingle", false, [](PositionTest& t) { t.UserDoubleClicks(0); }},
    {"DoubleClickBackToMulti", true,
     [](PositionTest& t) {
         // Lock saved the checks 0 and 1: the double-click in the single view returns to both.
         t.UserDoubleClicks(0);
     }},
};

class KeptPosition : public PositionTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(KeptPosition, ThePanesShowTheActivePanesPictureToTheMillisecond) {
    Prepare(GetParam().lock);
    const SystemTime shown = WithMs(At(2026, 12, 16, 10, 20, 30), 400);
    panes[0].picture = shown;
    GetParam().change(*this);
    Settle();
    ExpectAllAt(shown);
    EXPECT_EQ(view.hour, 10);
    EXPECT_EQ(view.minute, 20);
}

TEST_P(KeptPosition, WithoutAPictureTheTimelinesTime) {
    Prepare(GetParam().lock);
    panes[0].time = At(2026, 12, 16, 11, 0, 0);  // an open channel, but no picture on show
    GetParam().change(*this);
    Settle();
    const bool doubleClick = std::string(GetParam().name).rfind("DoubleClick", 0) == 0;
    for (std::size_t i = 0; i < panes.size(); ++i) {
        if (panes[i].bound == nullptr) continue;
        EXPECT_TRUE(panes[i].pictureSeeks.empty()) << i;
        // The double-click keeps its own rule: the pane's second.
        if (!doubleClick) {
            EXPECT_EQ(panes[i].seeks, std::vector{At(2026, 12, 16, 9, 5, 0)}) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, KeptPosition, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

TEST_F(PositionTest, TheActivePaneComesFirstThenTheFocusedOne) {
    Prepare(false);
    const SystemTime first = WithMs(At(2026, 12, 16, 10, 20, 30), 400);
    const SystemTime second = WithMs(At(2026, 12, 16, 10, 20, 31), 100);
    panes[0].picture = first;
    panes[1].picture = second;
    panes[1].active = true;
    Press(kLayout9);
    Settle();
    ExpectAllAt(second);

    panes[1].active = false;
    ClearPaneCalls();
    Click({2});
    Settle();
    ExpectAllAt(first);
}

TEST_F(PositionTest, APictureOfAnotherDayOrATimeChosenAfterwardsLeavesTheTimelinesTime) {
    Prepare(false);
    panes[0].picture = WithMs(At(2026, 12, 15, 10, 20, 30), 400);  // the calendar shows the 16th
    Click({2});
    Settle();
    EXPECT_TRUE(panes[0].pictureSeeks.empty());
    EXPECT_EQ(panes[0].seeks, std::vector{At(2026, 12, 16, 9, 5, 0)});

    ClearPaneCalls();
    panes[0].picture = WithMs(At(2026, 12, 16, 10, 20, 30), 400);
    Click({3});
    view.timeline = 12 * 60;
    controller.OnTimeChanged();  // the user clicks the timeline before the seek
    Settle();
    EXPECT_TRUE(panes[0].pictureSeeks.empty());
    EXPECT_EQ(panes[0].seeks, std::vector{At(2026, 12, 16, 12, 0, 0)});
}

TEST_F(PositionTest, ChangesInQuickSuccessionKeepTheFirstInstant) {
    Prepare(false);
    const SystemTime shown = WithMs(At(2026, 12, 16, 10, 20, 30), 400);
    panes[0].picture = shown;
    Click({2});
    // The new binding closed the pane's file before the seek: it shows another picture or none.
    panes[0].picture.reset();
    panes[1].picture = WithMs(At(2026, 12, 16, 8, 0, 0), 0);
    Click({3});
    Settle();
    ExpectAllAt(shown);
    EXPECT_FALSE(controller.KeptPicture());
}

// ---- One picture back ----------------------------------------------------------------------------------

TEST_F(LogicTest, FrameBackwardAndLeftStepOnePictureShiftLeftJumpsToTheKeyFrame) {
    Start(3);
    Click({0, 2});
    for (const auto& [id, mode] : {std::pair{kFrameBackward, PlayMode::StepBackward},
                                   std::pair{kKeyFrameBackward, PlayMode::FrameBackward}}) {
        ClearPaneCalls();
        Press(id);
        for (int i : {0, 1}) EXPECT_EQ(panes[static_cast<std::size_t>(i)].modes, std::vector{mode}) << id;
    }
    const ControlInfo* button = FindControl(kFrameBackward);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->keys[0], Qt::Key_Left);
    bool shiftLeft = false;
    for (const KeyCommand& command : kKeyCommands)
        if (command.id == kKeyFrameBackward)
            shiftLeft = command.key == (static_cast<int>(Qt::ShiftModifier) | Qt::Key_Left);
    EXPECT_TRUE(shiftLeft);
}

// A step while playing stops every bound pane and waits for them all under one deadline (the panes halt
// side by side, so 16 panes never add up 16 waits) before the landing and the step.
TEST_F(LogicTest, AStepWhilePlayingWaitsForAllPanesUnderOneDeadline) {
    Start(16);
    Press(kLayout16);
    ASSERT_EQ(BoundPaneCount(), 16);
    for (const auto& [id, mode] :
         {std::pair{kStepBackward, PlayMode::StepBackward}, std::pair{kStepForward, PlayMode::StepForward}}) {
        Press(kPlay);
        ASSERT_TRUE(controller.IsRunning());
        ClearPaneCalls();
        Press(id);
        std::optional<std::chrono::steady_clock::time_point> deadline;
        for (std::size_t i = 0; i < panes.size(); ++i) {
            const FakePane& pane = panes[i];
            if (pane.bound == nullptr) continue;
            EXPECT_EQ(pane.modes, (std::vector{PlayMode::Stop, mode})) << "pane " << i;
            ASSERT_EQ(pane.haltDeadlines.size(), 1u) << "pane " << i;
            if (!deadline) deadline = pane.haltDeadlines[0];
            EXPECT_EQ(pane.haltDeadlines[0], *deadline) << "pane " << i << ": one deadline for all";
        }
        ASSERT_TRUE(deadline);
        ClearPaneCalls();
        Press(id);  // stopped: no wait
        for (const FakePane& pane : panes) EXPECT_TRUE(pane.haltDeadlines.empty());
    }
}

// ---- Feedback where nothing plays ----------------------------------------------------------------------

TEST_F(LogicTest, PlayWithNothingToPlayFromTheTimelinesTimeSaysSo) {
    Start(2);
    Click({0, 1});
    AddItem(1, Item(At(2026, 12, 16, 8), At(2026, 12, 16, 8, 10)));
    struct Case {
        int timelineMinutes;
        bool fileOpen;
        bool notice;
    };
    for (const Case& c : {Case{7 * 60, false, false}, Case{8 * 60 + 10, false, false},
                          Case{8 * 60 + 11, false, true}, Case{8 * 60 + 11, true, false}}) {
        SCOPED_TRACE(c.timelineMinutes);
        Press(kStop);
        view.notices.clear();
        view.timeline = c.timelineMinutes;
        panes[0].fileOpen = c.fileOpen;
        Press(kPlay);
        ASSERT_EQ(view.notices.size(), c.notice ? 1u : 0u);
        if (c.notice) {
            EXPECT_NE(view.notices[0].find("Home"), std::string::npos) << view.notices[0];
        }
    }
}

TEST_F(LogicTest, AnotherDayClearsThePicturesOfThePreviousOneAtOnce) {
    Start(3);
    Click({0, 1, 2});
    panes[0].picture = At(2026, 12, 16, 8);
    panes[1].picture = At(2026, 12, 17, 8);  // already on the new day
    view.calendarDay = At(2026, 12, 17);
    controller.LoadDayRecords(false);
    EXPECT_EQ(panes[0].clears, 1);
    EXPECT_EQ(panes[1].clears, 0);
    EXPECT_EQ(panes[2].clears, 0) << "no picture";
}

}  // namespace
}  // namespace kestrel::testing
