// The volume controls' logic against fake sounds, the mixer's raw mapping, and the ALSA mixer without a
// card.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "mixer.h"
#include "scoped_env.h"
#include "volume_control.h"

namespace kestrel {
namespace {

// A sound that records every call; its volume may be stored through a raw range, as a card stores it.
class FakeSound final : public Mixer {
public:
    // Every override bumps calls, reads included (calls is mutable so the const ones can), so a
    // count of 0 on the other mode's sound proves it was never even read.
    bool Available() const override {
        ++calls;
        return true;
    }
    int Volume() const override {
        ++calls;
        // With rawRange set, the volume is rebuilt from the stored raw value, so it carries the
        // rounding a card adds: on 0..31, setting 32767 stores raw 15 and reads back 31710.
        return rawRange ? MixerVolumeFromRaw(raw, rawMin, rawMax) : volume;
    }
    bool SetVolume(int v) override {
        ++calls;
        // Each requested value is kept in order, so a table row can name the exact sequence of
        // sets, and an empty list proves no set happened.
        sets.push_back(v);
        if (rawRange) raw = MixerRawFromVolume(v, rawMin, rawMax);
        volume = v;
        return true;
    }
    bool Muted() const override {
        ++calls;
        return muted;
    }
    bool SetMute(bool m) override {
        ++calls;
        mutes.push_back(m);
        muted = m;
        return true;
    }

    int volume = 0;
    bool muted = false;
    bool rawRange = false;
    int64_t rawMin = 0, rawMax = 0, raw = 0;
    mutable int calls = 0;
    std::vector<int> sets;
    std::vector<bool> mutes;
};

// One table row: extended picks the system sound, otherwise the player's; startVolume is put on
// that sound before Start reads it; sets, index, slider and muted must hold after the actions.
struct VolumeCase {
    const char* name;
    bool extended;
    int pictures;
    int startVolume;
    const char* actions;  // "+" volume +, "-" volume -, "sN" slider to N, "m1"/"m0" mute checked/unchecked
    std::vector<int> sets;
    int index;
    int slider;
    bool muted;
};

void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.name; }

class VolumeControlTable : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(VolumeControlTable, SetsTheSoundOfItsModeAndShowsOneVolume) {
    const VolumeCase& c = GetParam();
    FakeSound system;
    FakeSound player;
    FakeSound& acted = c.extended ? system : player;
    FakeSound& untouched = c.extended ? player : system;
    acted.volume = c.startVolume;
    VolumeControl control(system, player);
    control.Start(c.extended, c.pictures);
    std::istringstream actions(c.actions);
    for (std::string a; actions >> a;) {
        if (a == "+" || a == "-") {
            // Step reports whether it moved the indicator, so each step is checked against the
            // index it leaves: with one picture neither + nor - may report a move.
            const int before = control.PictureIndex();
            const bool stepped = control.Step(a == "+" ? 1 : -1);
            EXPECT_EQ(stepped, control.PictureIndex() != before) << a;
        } else if (a[0] == 's') {
            control.SliderMoved(std::stoi(a.substr(1)));
        } else if (a[0] == 'm') {
            control.SetMute(a[1] == '1');
        }
    }
    EXPECT_EQ(acted.sets, c.sets);
    EXPECT_EQ(control.PictureIndex(), c.index);
    EXPECT_EQ(control.SliderPosition(), c.slider);
    EXPECT_EQ(control.Muted(), c.muted);
    EXPECT_EQ(untouched.calls, 0) << "the other mode's sound was used";
}

// With five pictures a step is a quarter of 65535 with the fraction dropped (16383, 32767, 49151,
// 65535), and the fifth + at index 4 sets nothing. With eight a step is 9362, shown on the slider
// as 14; slider 29 sets 19005, just past two steps, so the index reads 2. Zero or seventeen
// pictures leave only the slider, so s10 sets 6553.
INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeControlTable,
    ::testing::Values(
        VolumeCase{
            "FivePicturesStepUp", true, 5, 0, "+ + + + +", {16383, 32767, 49151, 65535}, 4, 100, false},
        VolumeCase{
            "FivePicturesStepDown", true, 5, 65535, "- - - - -", {49151, 32767, 16383, 0}, 0, 0, false},
        VolumeCase{"SliderFiftyMovesTheIndicator", true, 5, 0, "s50", {32767}, 2, 50, false},
        VolumeCase{"StartUpAtFullWithEightPictures", true, 8, 65535, "", {}, 7, 100, false},
        VolumeCase{"ButtonsMoveTheSlider", true, 8, 0, "+", {9362}, 1, 14, false},
        VolumeCase{"SliderMovesTheIndicator", true, 8, 0, "s100 s29", {65535, 19005}, 2, 29, false},
        VolumeCase{"OnePictureNeverSteps", true, 1, 30000, "+ -", {}, 0, 46, false},
        VolumeCase{"NoPicturesOnlyTheSlider", true, 0, 65535, "+ - s10", {6553}, 0, 10, false},
        VolumeCase{"SeventeenPicturesAreNone", true, 17, 65535, "- s0", {0}, 0, 0, false},
        VolumeCase{"MuteFollowsTheButton", true, 5, 0, "m1 m0 m1", {}, 0, 0, true},
        VolumeCase{"ClassicActsOnThePlayersSound",
                   false,
                   5,
                   65535,
                   "- s50 + m1",
                   {49151, 32767, 49151},
                   3,
                   75,
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a mixer the extended skin reads volume 0 (slider and indicator at their left end) and mute off.
TEST(VolumeControl, WithoutAMixerReadsZero) {
    NoMixer none;
    FakeSound player;
    player.volume = 65535;
    VolumeControl control(none, player);
    // The missing mixer reads 0, so the indicator starts on picture 0; Step still reports a move,
    // mute stays off, and the player's sound is never used in its place.
    control.Start(true, 8);
    EXPECT_EQ(control.PictureIndex(), 0);
    EXPECT_EQ(control.SliderPosition(), 0);
    EXPECT_TRUE(control.Step(1));  // the indicator still moves
    control.SetMute(true);
    EXPECT_FALSE(control.Muted());
    EXPECT_EQ(player.calls, 0);
}

// A volume set by a step is stored by the card in its raw range and read back after a restart: the
// indicator shows the same picture, with any skin's picture count on the ranges cards have.
TEST(VolumeControl, AStepReadsBackAsTheSamePictureAfterARestart) {
    struct Range {
        int64_t min, max;
    };
    // Two ranges from zero and one ending at zero below it; raw starts at the low end, so each run
    // begins at picture 0.
    for (const Range range : {Range{0, 31}, Range{0, 87}, Range{-10239, 0}}) {
        for (int count = 2; count <= VolumeControl::kMaxPictures; ++count) {
            FakeSound card;
            card.rawRange = true;
            card.rawMin = range.min;
            card.rawMax = range.max;
            card.raw = range.min;
            NoMixer player;
            VolumeControl before(card, player);
            before.Start(true, count);
            for (int index = 1; index < count; ++index) {
                ASSERT_TRUE(before.Step(1));
                // A fresh control on the same card sees only card.raw, so finding the index it was
                // stepped to proves the step survived the volume-to-raw-to-volume rounding.
                VolumeControl after(card, player);
                after.Start(true, count);
                EXPECT_EQ(after.PictureIndex(), index)
                    << "range " << range.min << ".." << range.max << ", " << count << " pictures";
            }
        }
    }
}

struct RawCase {
    int volume;
    int64_t min, max;
    int64_t raw;
    int readBack;
};

class MixerMapping : public ::testing::TestWithParam<RawCase> {};

TEST_P(MixerMapping, IsLinearAndRoundsToTheNearestBothWays) {
    const RawCase& c = GetParam();
    EXPECT_EQ(MixerRawFromVolume(c.volume, c.min, c.max), c.raw);
    EXPECT_EQ(MixerVolumeFromRaw(c.raw, c.min, c.max), c.readBack);
}

// On 0..31, 32767 × 31 / 65535 is just under 15.5, so raw 15, and 32768 just over, so 16; back, 15
// × 65535 / 31 is 31710.48, so 31710. On -10239..0, 32767 lands 5119 above the low end at -5120.
// Volumes outside 0..65535 clamp, and a range with no span reads 0.
INSTANTIATE_TEST_SUITE_P(Ranges, MixerMapping,
                         ::testing::Values(RawCase{0, 0, 31, 0, 0}, RawCase{65535, 0, 31, 31, 65535},
                                           RawCase{32767, 0, 31, 15, 31710}, RawCase{32768, 0, 31, 16, 33825},
                                           RawCase{1057, 0, 31, 0, 0}, RawCase{1058, 0, 31, 1, 2114},
                                           RawCase{32767, 0, 87, 43, 32391}, RawCase{16383, 0, 87, 22, 16572},
                                           RawCase{0, -10239, 0, -10239, 0},
                                           RawCase{65535, -10239, 0, 0, 65535},
                                           RawCase{32767, -10239, 0, -5120, 32764},
                                           RawCase{16383, -10239, 0, -7679, 16385}, RawCase{-1, 0, 31, 0, 0},
                                           RawCase{70000, 0, 31, 31, 65535}, RawCase{300, 5, 5, 5, 0}));

TEST(MixerMapping, ClampsRawValuesAndInvertsTheSwitch) {
    // Raw values outside the range clamp on the way back too: 40 above 0..31 reads full, far below
    // -10239 reads 0.
    EXPECT_EQ(MixerVolumeFromRaw(40, 0, 31), 65535);
    EXPECT_EQ(MixerVolumeFromRaw(-20000, -10239, 0), 0);
    // A playback switch is on (1) while sound plays.
    EXPECT_EQ(MixerSwitchForMute(true), 0);
    EXPECT_EQ(MixerSwitchForMute(false), 1);
    EXPECT_TRUE(MixerMutedBySwitch(0));
    EXPECT_FALSE(MixerMutedBySwitch(1));
}

// The card named in the environment does not exist, so the mixer is unavailable: reads give 0 and
// not muted, both sets return false, and the reads after them are unchanged.
TEST(AlsaMixer, NoSuchCardReportsZeroAndChangesNothing) {
    const test::ScopedEnv card("KESTREL_ALSA_CARD", "hw:no_such_card_here");
    AlsaMixer mixer;
    EXPECT_FALSE(mixer.Available());
    EXPECT_EQ(mixer.Volume(), 0);
    EXPECT_FALSE(mixer.Muted());
    EXPECT_FALSE(mixer.SetVolume(40000));
    EXPECT_FALSE(mixer.SetMute(true));
    EXPECT_EQ(mixer.Volume(), 0);
    EXPECT_FALSE(mixer.Muted());
}

}  // namespace
}  // namespace kestrel
