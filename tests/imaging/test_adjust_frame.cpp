// The adjustment's frame protocol through AdjustFrameCallback and the process-wide settings: restore or
// save with the marker, the filter order, defaults that leave the picture alone, disabling, bottom-up
// pictures, growing buffers, the error line, the settings' steps, and a decode thread beside the GUI.
#include <adjust_frame.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "picture.h"

// The sanitizers' allocators return null for an allocation they cannot serve instead of ending the
// program, as the system allocator does (the backup's allocation failure is tested).
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace kestrel {
namespace {

using test::MakePicture;
using test::Picture;

uint32_t FirstWord(const Picture& p) {
    uint32_t word = 0;
    std::memcpy(&word, p.bytes.data(), 4);
    return word;
}

void Callback(Picture& p, bool bottomUp = false) {
    AdjustFrameCallback(nullptr, p.Data(), p.format, p.width, bottomUp ? -p.rows : p.rows, p.pitch);
}

// The filters in the protocol's order applied once to an unprocessed picture, then the marker.
Picture Expected(Picture p, const AdjustValues& v) {
    if (v.mirror) Mirror(p.Data(), p.format, p.width, p.rows, p.pitch);
    if (v.sharpness != 1) Sharpen(p.Data(), p.format, p.width, p.rows, p.pitch, v.sharpness);
    if (v.brightness) Brightness(p.Data(), p.format, p.width, p.rows, p.pitch, v.brightness);
    if (v.contrast) Contrast(p.Data(), p.format, p.width, p.rows, p.pitch, v.contrast);
    if (v.negative) Negative(p.Data(), p.format, p.width, p.rows, p.pitch);
    std::memcpy(p.Data(), &kAdjustedMarker, 4);
    return p;
}

class AdjustFrame : public ::testing::Test {
protected:
    void SetUp() override { SetAdjustSettings(&settings_); }
    void TearDown() override { SetAdjustSettings(nullptr); }
    AdjustSettings settings_;
};

TEST_F(AdjustFrame, ChangedSettingsApplyOnceToTheUnprocessedPictureInTheFilterOrder) {
    struct Change {
        const char* name;
        AdjustValues first, second;
    };
    const Change changes[] = {
        {"brightness twice", {1, 0, 0, 16, 0, 1}, {1, 0, 0, 40, 0, 1}},
        {"sharpness twice", {1, 0, 0, 0, 0, 127}, {1, 0, 0, 0, 0, 10}},
        // Brightness before contrast, negative last, mirror first: another order gives other pixels.
        {"everything", {1, 0, 0, 16, 0, 1}, {1, 1, 1, 40, -24, 19}},
        {"negative off", {1, 0, 1, 0, 0, 1}, {1, 0, 0, -8, 0, 1}},
    };
    for (const Change& change : changes) {
        for (int32_t format : {4, 8, 16, 64, 512, 1024, 2048}) {
            SCOPED_TRACE(std::string(change.name) + " " + test::FormatName(format));
            const Picture decoded = MakePicture(format, 7, 5, 4, format == 4 ? 16 : 0, 3);
            Picture p = decoded;
            settings_.Set(change.first);
            Callback(p);
            EXPECT_EQ(p, Expected(decoded, change.first));
            settings_.Set(change.second);
            Callback(p);  // the repaint after a change: the same picture again
            EXPECT_EQ(p, Expected(decoded, change.second));
            Callback(p);
            EXPECT_EQ(p, Expected(decoded, change.second)) << "a repaint without a change";
        }
    }
}

TEST_F(AdjustFrame, APictureWhoseBackupCannotBeAllocatedIsLeftAsItIs) {
    // Pitch x rows of 2^50 bytes: no backup can be had, and nothing past the first word may be touched
    // (the buffer is 64 bytes; the sanitizers would report a read or write beyond it).
    settings_.Set({1, 1, 1, 64, 64, 64});
    Picture p = MakePicture(64, 4, 4);
    const Picture decoded = p;
    AdjustFrameCallback(nullptr, p.Data(), 64, 4, 1 << 20, 1 << 30);
    EXPECT_EQ(p, decoded);
    EXPECT_EQ(settings_.BackupBytes(), 0u);
    Callback(p);  // the next picture that fits is processed
    EXPECT_EQ(p, Expected(decoded, settings_.Values()));
}

TEST_F(AdjustFrame, DefaultSettingsLeaveThePictureBitIdenticalAndRestoreAProcessedOne) {
    for (int32_t format : {4, 8, 16, 64, 512, 1024, 2048, 99}) {
        SCOPED_TRACE(test::FormatName(format));
        const Picture decoded = MakePicture(format, 6, 4, 2);
        Picture p = decoded;
        settings_.Set({1, 0, 0, 0, 0, 1});
        Callback(p);
        EXPECT_EQ(p, decoded) << "no marker, no change";
        settings_.StepSharpness(1);
        Callback(p);
        EXPECT_EQ(FirstWord(p), kAdjustedMarker);
        settings_.ResetToDefaults();
        Callback(p);
        EXPECT_EQ(p, decoded) << "Default brings back the decoded picture";
    }
}

TEST_F(AdjustFrame, DisablingRestoresTheExactUnprocessedFrameAndFreesTheBackup) {
    for (int32_t format : {4, 64, 512, 2048, 99}) {  // 99: unknown, only marked
        SCOPED_TRACE(test::FormatName(format));
        const Picture decoded = MakePicture(format, 5, 5, 3);
        Picture p = decoded;
        settings_.Set({1, 1, 1, -64, 32, 127});
        Callback(p);
        EXPECT_EQ(FirstWord(p), kAdjustedMarker);
        EXPECT_NE(settings_.BackupBytes(), 0u);
        settings_.SetEnabled(false);
        Callback(p);
        EXPECT_EQ(p, decoded);
        EXPECT_EQ(settings_.BackupBytes(), 0u);
    }
}

TEST_F(AdjustFrame, ANewUnmarkedFrameIsSavedAndANewSizeIsNeverRestoredFromAnOldBackup) {
    settings_.Set({1, 0, 1, 0, 0, 1});
    Picture first = MakePicture(64, 8, 8, 0, 0, 1);
    Callback(first);
    // The next decoded frame in the same buffer: unmarked, so it is saved and processed.
    const Picture next = MakePicture(64, 8, 8, 0, 0, 2);
    Picture p = next;
    Callback(p);
    EXPECT_EQ(p, Expected(next, settings_.Values()));
    // A smaller picture whose first word happens to be the marker is not the one in the backup.
    Picture small = MakePicture(64, 4, 4, 0, 0, 5);
    std::memcpy(small.Data(), &kAdjustedMarker, 4);
    const Picture smallDecoded = small;
    Callback(small);
    EXPECT_EQ(small, Expected(smallDecoded, settings_.Values()));
}

// Two panes share the settings: pane B's processed picture of the same size is never restored from the
// backup that holds pane A's picture (it would show A's frame on B). The window restores a pane before it
// loses the callback, so this case is a guard.
TEST_F(AdjustFrame, AMarkedPictureIsRestoredOnlyFromTheBackupOfItsOwnPane) {
    int paneA = 0, paneB = 0;
    settings_.Set({1, 0, 1, 0, 0, 1});
    const Picture decodedA = MakePicture(64, 8, 8, 0, 0, 1);
    const Picture decodedB = MakePicture(64, 8, 8, 0, 0, 2);
    Picture a = decodedA;
    Picture b = decodedB;
    AdjustFrameCallback(&paneB, b.Data(), b.format, b.width, b.rows, b.pitch);
    AdjustFrameCallback(&paneA, a.Data(), a.format, a.width, a.rows, a.pitch);  // the backup is A's now
    const Picture processedB = b;
    settings_.SetEnabled(false);
    AdjustFrameCallback(&paneB, b.Data(), b.format, b.width, b.rows, b.pitch);
    EXPECT_EQ(b, processedB);
}

TEST_F(AdjustFrame, ABottomUpPictureUsesItsRowCount) {
    settings_.Set({1, 1, 0, 24, -16, 46});
    const Picture decoded = MakePicture(512, 9, 6, 1);
    Picture p = decoded;
    Callback(p, true);
    EXPECT_EQ(p, Expected(decoded, settings_.Values()));
    settings_.SetEnabled(false);
    Callback(p, true);
    EXPECT_EQ(p, decoded);
}

TEST_F(AdjustFrame, TheBackupAndTheLumaPlaneOnlyGrow) {
    settings_.Set({1, 0, 0, 0, 0, 10});
    Picture big = MakePicture(64, 32, 20);
    Callback(big);
    const size_t backup = settings_.BackupBytes();
    EXPECT_EQ(backup, 32u * 4 * 20);
    EXPECT_EQ(settings_.LumaPlaneBytes(), 32u * 20);
    Picture small = MakePicture(64, 8, 8);
    const Picture decoded = small;
    Callback(small);
    EXPECT_EQ(settings_.BackupBytes(), backup);
    EXPECT_EQ(settings_.LumaPlaneBytes(), 32u * 20);
    EXPECT_EQ(small, Expected(decoded, settings_.Values()));
}

TEST_F(AdjustFrame, WithoutProcessWideSettingsTheCallbackDoesNothing) {
    settings_.Set({1, 1, 1, 64, 64, 64});
    SetAdjustSettings(nullptr);
    Picture p = MakePicture(64, 4, 4);
    const Picture decoded = p;
    Callback(p);
    EXPECT_EQ(p, decoded);
    {
        AdjustSettings other;
        SetAdjustSettings(&other);
        EXPECT_EQ(CurrentAdjustSettings(), &other);
    }
    EXPECT_EQ(CurrentAdjustSettings(), nullptr) << "destroyed settings stop being the process-wide ones";
    Callback(p);
    EXPECT_EQ(p, decoded);
}

TEST_F(AdjustFrame, PicturesTooSmallOrMalformedAreLeftAlone) {
    settings_.Set({1, 1, 1, 64, 64, 64});
    uint8_t bytes[3] = {1, 2, 3};
    AdjustFrameCallback(nullptr, bytes, 512, 1, 1, 3);  // under one 32-bit word: no room for the marker
    EXPECT_EQ(bytes[0], 1);
    AdjustFrameCallback(nullptr, nullptr, 64, 4, 4, 16);
    Picture p = MakePicture(64, 4, 4);
    const Picture decoded = p;
    AdjustFrameCallback(nullptr, p.Data(), 64, 4, 4, 0);
    AdjustFrameCallback(nullptr, p.Data(), 64, 4, 0, 16);
    AdjustFrameCallback(nullptr, p.Data(), 64, 4, INT32_MIN, 16);
    EXPECT_EQ(p, decoded);
}

TEST(AdjustErrors, AnExceptionWritesExactlyOneLine) {
    ::testing::internal::CaptureStderr();
    ReportingAdjustErrors([] { throw std::runtime_error("boom"); });
    ReportingAdjustErrors([] {});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "##### [Kestrel] ImageMagic error!\n");
}

TEST(AdjustSettingsSteps, StepsClampAndReportWhetherAnythingChanged) {
    AdjustSettings s;
    EXPECT_EQ(s.Values(), (AdjustValues{0, 0, 0, 0, 0, 1}));
    for (int i = 1; i <= 17; ++i) EXPECT_EQ(s.StepBrightness(1), i <= 16) << "press " << i;
    EXPECT_EQ(s.Values().brightness, 128);
    for (int i = 1; i <= 14; ++i) EXPECT_TRUE(s.StepSharpness(1));
    EXPECT_EQ(s.Values().sharpness, 127);
    EXPECT_FALSE(s.StepSharpness(1));
    for (int i = 0; i < 20; ++i) s.StepContrast(-1);
    EXPECT_EQ(s.Values().contrast, -128);
    EXPECT_FALSE(s.StepContrast(-1));
    for (int i = 0; i < 20; ++i) s.StepSharpness(-1);
    EXPECT_EQ(s.Values().sharpness, 1);
    s.ToggleMirror();
    s.ToggleNegative();
    EXPECT_TRUE(s.SetEnabled(true));
    EXPECT_FALSE(s.SetEnabled(true));
    EXPECT_EQ(s.Values(), (AdjustValues{1, 1, 1, 128, -128, 1}));
    s.ResetToDefaults();
    EXPECT_EQ(s.Values(), (AdjustValues{1, 0, 0, 0, 0, 1}));
    s.Set({1, 0, 0, 500, -500, 0});
    EXPECT_EQ(s.Values(), (AdjustValues{1, 0, 0, 128, -128, 1}));
}

// A decode thread runs the callback on its picture while the GUI thread changes the settings, takes
// the process-wide settings away and gives them back, and at last destroys them; ThreadSanitizer checks
// the sharing, AddressSanitizer that no call uses destroyed settings.
TEST(AdjustThreads, TheDecodeThreadRunsTheCallbackWhileTheGuiChangesSettings) {
    auto settings = std::make_unique<AdjustSettings>();
    settings->SetEnabled(true);
    SetAdjustSettings(settings.get());
    const Picture decoded = MakePicture(64, 64, 48);
    Picture p = decoded;
    std::atomic<bool> stop{false};
    auto decodeLoop = [&] {
        while (!stop.load()) Callback(p);
    };
    std::thread decode(decodeLoop);
    for (int i = 0; i < 300; ++i) {
        SetAdjustSettings(i % 10 == 9 ? nullptr : settings.get());
        settings->StepBrightness(i % 3 - 1);
        settings->StepSharpness(i % 2 ? 1 : -1);
        if (i % 7 == 0) settings->ToggleMirror();
        std::this_thread::yield();
    }
    SetAdjustSettings(settings.get());
    stop.store(true);
    decode.join();
    settings->SetEnabled(false);
    Callback(p);
    EXPECT_EQ(p, decoded);

    settings->SetEnabled(true);
    settings->StepContrast(3);
    stop.store(false);
    decode = std::thread(decodeLoop);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    settings.reset();  // returns once no call runs on it; later calls find no settings
    EXPECT_EQ(CurrentAdjustSettings(), nullptr);
    stop.store(true);
    decode.join();
}

}  // namespace
}  // namespace kestrel
