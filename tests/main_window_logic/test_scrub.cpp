// Scrubbing through the controller with panes whose seeks take a while on the slots' worker threads: a
// drag across an hour keeps at most one seek pending per pane, the newest request wins, and the second
// chosen at the release is sought exactly, after every drag seek.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "logic_fixture.h"
#include "record_rules.h"

namespace kestrel::testing {
namespace {

using namespace std::chrono_literals;

class SlowPane : public FakePane {
public:
    int SeekTo(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
               uint16_t second) override {
        return Run(true, SystemTime{year, month, 0, day, hour, minute, second, 0});
    }
    int SeekToKeyFrame(const SystemTime& time) override { return Run(false, time); }
    void SetPlayMode(PlayMode mode) override {
        std::lock_guard lock(mutex_);
        modeLog_.push_back({mode, log_.size()});
    }

    struct Mode {
        PlayMode mode;
        std::size_t afterSeeks;  // the seeks run before it
    };
    std::vector<Mode> Modes() {
        std::lock_guard lock(mutex_);
        return modeLog_;
    }

    struct Seek {
        bool exact;
        int second;
    };
    std::vector<Seek> Log() {
        std::lock_guard lock(mutex_);
        return log_;
    }
    int maxInFlight() const { return maxInFlight_.load(); }

private:
    int Run(bool exact, const SystemTime& time) {
        const int now = ++inFlight_;
        int seen = maxInFlight_.load();
        while (now > seen && !maxInFlight_.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(3ms);  // a container seek and a decode
        {
            std::lock_guard lock(mutex_);
            log_.push_back({exact, SecondsOfDay(time)});
        }
        --inFlight_;
        return 1;
    }

    std::mutex mutex_;
    std::vector<Seek> log_;
    std::vector<Mode> modeLog_;
    std::atomic<int> inFlight_{0};
    std::atomic<int> maxInFlight_{0};
};

TEST_F(LogicTest, ScrubbingAnHourKeepsOneSeekPendingPerPaneAndEndsOnTheChosenSecond) {
    Start(4);
    Click({0, 1, 2, 3});
    ASSERT_EQ(BoundPaneCount(), 4);
    std::array<SlowPane, 32> slow;
    std::vector<PaneControl*> list(32, nullptr);
    std::vector<int> bound;
    for (int i = 0; i < 32; ++i) {
        if (panes[std::size_t(i)].bound == nullptr) continue;
        slow[std::size_t(i)].bound = panes[std::size_t(i)].bound;
        list[std::size_t(i)] = &slow[std::size_t(i)];
        bound.push_back(i);
    }
    controller.SetPanes(list);
    controller.MarkPendingSeek();  // a deferred seek from before the drag must not land after it

    constexpr int kFrom = 7 * 3600 + 30 * 60, kTo = 8 * 3600 + 30 * 60;
    for (int second = kFrom; second <= kTo; second += 7) {
        controller.OnScrub(second);
        EXPECT_EQ(view.hour * 60 + view.minute, second / 60) << "the read-outs follow the drag";
    }
    EXPECT_EQ(controller.PendingSeekTick(), 0u);
    constexpr int kChosen = 8 * 3600 + 15 * 60 + 7;
    controller.OnTimeChosen(kChosen);
    EXPECT_EQ(view.hour, 8);
    EXPECT_EQ(view.minute, 15);
    ASSERT_TRUE(controller.Scrub().WaitIdle(20s));

    const int requests = (kTo - kFrom) / 7 + 2;
    for (int pane : bound) {
        SlowPane& p = slow[std::size_t(pane)];
        const std::vector<SlowPane::Seek> log = p.Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(p.maxInFlight(), 1) << "pane " << pane;
        EXPECT_TRUE(log.back().exact) << "pane " << pane;
        EXPECT_EQ(log.back().second, kChosen) << "pane " << pane;
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& s) { return s.exact; }), 1);
        // Newest wins: the drag's seeks ran in the order of the drag.
        EXPECT_TRUE(std::is_sorted(log.begin(), log.end() - 1,
                                   [](const auto& a, const auto& b) { return a.second < b.second; }));
        // Every request either ran or was taken over by a newer one while it waited.
        const ScrubSlot::Stats stats = controller.Scrub().GetStats(pane);
        EXPECT_EQ(stats.requests, uint64_t(requests));
        EXPECT_EQ(stats.seeks + stats.replaced, stats.requests);
        EXPECT_EQ(stats.seeks, log.size());
        EXPECT_LE(stats.maxPending, 1);
        EXPECT_LT(log.size(), std::size_t(requests)) << "slow seeks were coalesced";
    }
    for (int i = 0; i < 32; ++i)
        if (list[std::size_t(i)] == nullptr) {
            EXPECT_EQ(controller.Scrub().GetStats(i).requests, 0u);
        }

    // A click without a drag goes the deferred way, through the timeline's second.
    controller.OnTimeChosen(kChosen + 1);
    EXPECT_NE(controller.PendingSeekTick(), 0u);
    EXPECT_EQ(controller.Scrub().GetStats(bound.front()).requests, uint64_t(requests));
    controller.SetPanes({});  // ends the slots before the panes go
}

// A drag that begins while playing stops the panes and the play clock until the release, which resumes
// playing from the chosen second (after its exact seek); a drag while stopped resumes nothing.
TEST_F(LogicTest, ScrubbingWhilePlayingHoldsThePanesAndResumesFromTheChosenSecond) {
    Start(2);
    Click({0, 1});
    std::array<SlowPane, 32> slow;
    std::vector<PaneControl*> list(32, nullptr);
    std::vector<int> bound;
    for (int i = 0; i < 32; ++i) {
        if (panes[std::size_t(i)].bound == nullptr) continue;
        slow[std::size_t(i)].bound = panes[std::size_t(i)].bound;
        list[std::size_t(i)] = &slow[std::size_t(i)];
        bound.push_back(i);
    }
    ASSERT_EQ(bound.size(), 2u);
    controller.SetPanes(list);
    struct Case {
        int press;
        std::optional<PlayMode> resumed;
    };
    for (const Case& c : {Case{kPlay, PlayMode::Play}, Case{kSkipForward, PlayMode::FastForward},
                          Case{kStop, std::nullopt}}) {
        Press(c.press);
        const std::size_t modesBefore = slow[std::size_t(bound[0])].Modes().size();
        constexpr int kFrom = 9 * 3600, kChosen = 9 * 3600 + 40;
        for (int second = kFrom; second < kChosen; second += 5) controller.OnScrub(second);
        EXPECT_FALSE(controller.IsRunning()) << "the play clock waits for the release";
        controller.OnTimeChosen(kChosen);
        ASSERT_TRUE(controller.Scrub().WaitIdle(20s));
        EXPECT_EQ(controller.IsRunning(), c.resumed.has_value());
        for (int pane : bound) {
            SlowPane& p = slow[std::size_t(pane)];
            const std::vector<SlowPane::Seek> log = p.Log();
            ASSERT_FALSE(log.empty());
            EXPECT_TRUE(log.back().exact);
            EXPECT_EQ(log.back().second, kChosen);
            const std::vector<SlowPane::Mode> modes = p.Modes();
            const std::vector<SlowPane::Mode> during(modes.begin() + std::ptrdiff_t(modesBefore),
                                                     modes.end());
            if (!c.resumed) {
                EXPECT_TRUE(during.empty()) << "pane " << pane;
                continue;
            }
            ASSERT_EQ(during.size(), 2u) << "pane " << pane;
            EXPECT_EQ(during[0].mode, PlayMode::Stop);
            EXPECT_EQ(during[1].mode, *c.resumed);
            EXPECT_EQ(during[1].afterSeeks, log.size()) << "resumed after the release's exact seek";
        }
    }
    controller.SetPanes({});
}

}  // namespace
}  // namespace kestrel::testing
