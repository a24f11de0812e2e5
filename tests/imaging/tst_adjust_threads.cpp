// The adjustment across threads, meant for ThreadSanitizer: two panes decode while the GUI thread moves
// the adjustment callback from one to the other (as a focus change does), steps the panel's settings
// and re-renders the adjusted pane. Afterwards neither pane keeps a processed picture.
#include <dplay.h>

#include <QElapsedTimer>
#include <QtTest>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>

#include "adjust_panel.h"
#include "control_table.h"
#include "fake_clock.h"
#include "fake_reader.h"
#include "pane_day.h"
#include "play_area.h"
#include "test_frames.h"

using namespace kestrel;
using testframes::EncodedFrame;

namespace {

std::unique_ptr<PlayChannel> ChannelOver(int width, int height, int count) {
    auto frames = testframes::encodeVideo(PPI_CODEC_H264, width, height, count, 1, 40);
    for (EncodedFrame& frame : frames) {
        pane_day::StampSecond(frame.header, 36000 + frame.header.timestamp / 1000);
        std::memcpy(frame.bytes.data(), &frame.header, sizeof(FrameHeader));
    }
    return std::make_unique<PlayChannel>(std::make_unique<FakeReader>(std::move(frames)),
                                         std::make_shared<FakeClock>());
}

uint32_t FirstWord(const QImage& picture) {
    uint32_t word = 0;
    if (!picture.isNull()) std::memcpy(&word, picture.constBits(), sizeof word);
    return word;
}

void KeepPlaying(PlayArea& pane) {
    if (pane.IsFileOpen()) return;
    if (pane.OpenFile("/nowhere/rec") == 1) pane.SetPlayMode(PlayMode::Play);
}

}  // namespace

class TstAdjustThreads : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { dplayInit(); }
    void cleanupTestCase() { dplayUnInit(); }

    void focusAndSettingsChangeWhileBothPanesDecode() {
        AdjustPanel panel(nullptr, false);  // outlives the panes, as in the window
        std::unique_ptr<PlayArea> panes[2];
        for (auto& pane : panes) {
            pane = std::make_unique<PlayArea>(nullptr, ChannelOver(64, 48, 40));
            pane->resize(66, 50);  // the picture is presented at its own size: the marker reaches it
            pane->show();
        }
        for (auto& pane : panes) QTRY_VERIFY(pane->Channel().State() != PlayMode::Closed);  // first paint
        PlayArea::SetImageCallbacks(&AdjustFrameCallback, nullptr);
        panel.Enable(true);
        panel.OnCommand(kBrightnessPlus);

        std::mt19937 random(7);
        const int commands[] = {kBrightnessPlus, kBrightnessMinus, kContrastPlus, kContrastMinus,
                                kSharpnessPlus,  kSharpnessMinus,  kMirror,       kNegative};
        int focused = 0;
        bool processed = false;  // the adjusted pane presented a processed picture at least once
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1500) {
            for (auto& pane : panes) KeepPlaying(*pane);
            const int next = int(random() % 2);
            if (next != focused) {  // the window's order: the old pane gives the callback up first
                panel.SwitchPane(*panes[focused], false);
                focused = next;
            }
            panel.SwitchPane(*panes[focused], true);
            panel.OnCommand(commands[random() % std::size(commands)]);
            panes[focused]->RenderCurrent();
            processed = processed || FirstWord(panes[focused]->PresentedPicture()) == kAdjustedMarker;
            QCoreApplication::processEvents();
        }
        QVERIFY(processed);

        // Both halted: the pane that gives the callback up shows its unprocessed picture at once.
        for (auto& pane : panes) {
            pane->SetPlayMode(PlayMode::Stop);
            if (!pane->IsFileOpen()) QCOMPARE(pane->OpenFile("/nowhere/rec"), 1);
            QCOMPARE(pane->SeekInFile(SystemTime{2026, 12, 0, 16, 10, 0, 0, 0}), 1);
        }
        // The seek's picture is decoded and presented: nothing new arrives any more.
        const auto settled = [&panes] {
            const qint64 keys[2] = {panes[0]->PresentedPictureKey(), panes[1]->PresentedPictureKey()};
            QTest::qWait(150);
            return keys[0] == panes[0]->PresentedPictureKey() && keys[1] == panes[1]->PresentedPictureKey();
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
        if (!panel.Settings().Values().mirror)
            panel.OnCommand(kMirror);  // not neutral: the picture is processed
        panel.SwitchPane(*panes[focused], true);
        panes[focused]->RenderCurrent();
        QCOMPARE(FirstWord(panes[focused]->PresentedPicture()), kAdjustedMarker);
        panel.SwitchPane(*panes[focused], false);
        QVERIFY(FirstWord(panes[focused]->PresentedPicture()) != kAdjustedMarker);
        for (auto& pane : panes) QVERIFY(!pane->ImageAdjustEnabled());
        for (auto& pane : panes) pane.reset();  // the panes go before the panel's buffers
        PlayArea::SetImageCallbacks(nullptr, nullptr);
    }
};

QTEST_MAIN(TstAdjustThreads)
#include "tst_adjust_threads.moc"
