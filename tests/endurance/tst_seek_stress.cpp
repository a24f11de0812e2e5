// Seek stress: 16 panes bound to a generated day whose channels have different recordings with gaps,
// and random seeks through the four ways the user or another window moves the time: the hour and minute
// buttons, the Set Play Position dialog, and the go-to-time message (GotoTimeMessage, the smart search's
// way). After each seek every bound pane shows the sought second within 5 seconds (its time barcode, one
// second of tolerance), or, where no recording of its channel covers that second, no recording at all
// (its file closed: the pane paints its no-recording line). KESTREL_SEEK_STRESS_COUNT sets the number of
// seeks (100 by default), KESTREL_SEEK_STRESS_SEED the seed (printed; by default from the clock).
#include <QTimeEdit>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "control_table.h"
#include "play_area.h"
#include "player_dialog.h"
#include "player_window_fixture.h"
#include "popups.h"
#include "qt_wait_for.h"
#include "skin_button.h"
#include "window_message.h"

using namespace kestrel;

namespace {

constexpr auto kSeekLimit = std::chrono::seconds(5);
constexpr int kPanes = 16;

// What the archive holds: channels 1..channels recorded from begin for `seconds` on the day. A recording
// covers its end instant too: a seek to begin + seconds shows its last picture (of the second before).
struct Span {
    int channels;
    int begin;
    int seconds;
};
constexpr int At(int hour, int minute, int second) { return (hour * 60 + minute) * 60 + second; }
// Files of 4 seconds with a gap of 2 on every channel, a file on the first 8 channels, one on 4.
const std::vector<Span> kSpans = {
    {16, At(8, 0, 0), 4}, {16, At(8, 0, 6), 4}, {8, At(8, 20, 0), 6}, {4, At(10, 15, 0), 5}};

bool Covered(int channel, int second) {
    for (const Span& span : kSpans)
        if (channel <= span.channels && second >= span.begin && second <= span.begin + span.seconds)
            return true;
    return false;
}

int EnvInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

std::string Clock(int second) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
    return text;
}

}  // namespace

class TstSeekStress : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        std::vector<std::vector<std::string>> recordings;
        for (auto [channels, from, to, fileSeconds, gap] :
             {std::tuple{"16", "08:00:00", "08:00:10", "4", "2"},
              std::tuple{"8", "08:20:00", "08:20:06", "6", "0"},
              std::tuple{"4", "10:15:00", "10:15:05", "5", "0"}})
            recordings.push_back({"--channels", channels, "--day", "2026-12-16", "--from", from, "--to", to,
                                  "--file-seconds", fileSeconds, "--gap-seconds", gap, "--size", "160x120",
                                  "--fps", "10"});
        const std::string prepared = fixture_.Prepare(recordings);
        QVERIFY2(prepared.empty(), prepared.c_str());
        const std::string started = fixture_.Start();
        QVERIFY2(started.empty(), started.c_str());
        QVERIFY(fixture_.LoadDay(2026, 12, 16, std::chrono::seconds(20)));
        fixture_.BindChannels(kPanes);
        QCOMPARE(int(fixture_.BoundPanes().size()), kPanes);
    }

    void cleanupTestCase() { fixture_.Stop(); }

    void everyPaneShowsTheSoughtSecondOrNoRecording() {
        const int count = EnvInt("KESTREL_SEEK_STRESS_COUNT", 100);
        const auto seed =
            uint64_t(EnvInt("KESTREL_SEEK_STRESS_SEED", int(std::random_device{}() & 0x7fffffff)));
        qInfo("seek stress: %d seeks, seed %llu", count, static_cast<unsigned long long>(seed));
        std::mt19937_64 random(seed);
        const auto uniform = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        // Targets: inside the recordings, on their edges and in their gaps, or anywhere in the day.
        const auto target = [&] {
            const Span& span = kSpans[std::size_t(uniform(0, int(kSpans.size()) - 1))];
            switch (uniform(0, 3)) {
                case 0:
                    return uniform(0, 86399);
                case 1:
                    return span.begin + uniform(-2, span.seconds + 1);
                default:
                    return span.begin + uniform(0, span.seconds - 1);
            }
        };
        const char* kWays[] = {"hour and minute buttons", "Set Play Position", "go-to-time message"};
        QStringList before;  // the last seeks: way and target
        for (int i = 0; i < count; ++i) {
            const int way = uniform(0, 2);
            int second = target();
            if (way == 0) {
                // The buttons reach whole minutes: the span's first minute, or a random one near it.
                second = uniform(0, 2) == 0 ? second / 60 * 60
                                            : kSpans[std::size_t(uniform(0, 3))].begin / 60 * 60;
                QVERIFY2(StepClockTo(second / 3600, second / 60 % 60),
                         "the clock buttons did not reach the time");
            } else if (way == 1) {
                SetPlayPosition(second);
            } else {
                // Delivered before the wait: a target the panes already show would otherwise pass at once
                // and leave the message to land in the middle of the next seek.
                QCoreApplication::postEvent(&fixture_.Dialog(), new GotoTimeMessage(second));
                QCoreApplication::sendPostedEvents(&fixture_.Dialog());
            }
            const bool shown = test::WaitForEvents([&] { return Arrived(second); }, kSeekLimit);
            QVERIFY2(shown, qPrintable(QString("seek %1 of %2 (seed %3) by the %4 to %5: %6; before: %7")
                                           .arg(i + 1)
                                           .arg(count)
                                           .arg(seed)
                                           .arg(kWays[way])
                                           .arg(QString::fromStdString(Clock(second)))
                                           .arg(Describe(second))
                                           .arg(before.join(", "))));
            before << QString("%1 %2").arg(way).arg(QString::fromStdString(Clock(second)));
            if (before.size() > 5) before.removeFirst();
        }
    }

private:
    // Every bound pane shows `second` (one second of tolerance) or, where its channel has no recording
    // there, none.
    bool Arrived(int second) {
        // The seek has happened: the read-outs and the timeline's cursor show the time (a posted message
        // may still be on its way), and no deferred seek is still to come.
        PlayerDialog& dialog = fixture_.Dialog();
        if (dialog.TimelineSeconds() != second || dialog.Controller().Hour() != second / 3600 ||
            dialog.Controller().Minute() != second / 60 % 60 || dialog.Controller().PendingSeekTick() != 0)
            return false;
        const std::vector<PlayArea*> panes = fixture_.BoundPanes();
        if (int(panes.size()) != kPanes) return false;
        for (PlayArea* pane : panes) {
            const int channel = int(pane->BoundChannel()->Number());
            const bool near = std::abs(test::ShownSecond(pane->PresentedPicture()) - second) <= 1;
            // Outside the recordings a pane shows none, or within the second of tolerance the edge of the
            // recording next to the sought second (a seek into a short gap goes on to the next file).
            if (pane->IsFileOpen() ? !near : Covered(channel, second)) return false;
        }
        return true;
    }

    // What each bound pane shows: channel=second, "none" where its file is closed, "?" for no barcode.
    QString Describe(int second) {
        QStringList parts;
        for (PlayArea* pane : fixture_.BoundPanes()) {
            const int channel = int(pane->BoundChannel()->Number());
            const int shown = test::ShownSecond(pane->PresentedPicture());
            parts << QString("ch%1%2=%3")
                         .arg(channel)
                         .arg(Covered(channel, second) ? "" : "(gap)")
                         .arg(!pane->IsFileOpen() ? QString("none")
                              : shown < 0         ? QString("?")
                                                  : QString::fromStdString(Clock(shown)));
        }
        PlayerDialog& dialog = fixture_.Dialog();
        return parts.join(' ') + QString("; read-outs %1:%2, timeline %3")
                                     .arg(dialog.Controller().Hour())
                                     .arg(dialog.Controller().Minute())
                                     .arg(QString::fromStdString(Clock(dialog.TimelineSeconds())));
    }

    // Clicks the minute buttons, then the hour buttons, the short way round, until the read-outs show the
    // hour and minute.
    bool StepClockTo(int hour, int minute) {
        PlayerController& controller = fixture_.Dialog().Controller();
        // Already there: a minute forward and back, so that the buttons seek to the minute's start.
        if (controller.Hour() == hour && controller.Minute() == minute &&
            !(Click(kMinutePlus) && Click(kMinuteMinus)))
            return false;
        for (int clicks = 0; clicks < 60 && controller.Minute() != minute; ++clicks) {
            const int ahead = (minute - controller.Minute() + 60) % 60;
            if (!Click(ahead <= 30 ? kMinutePlus : kMinuteMinus)) return false;
        }
        for (int clicks = 0; clicks < 24 && controller.Hour() != hour; ++clicks) {
            const int ahead = (hour - controller.Hour() + 24) % 24;
            if (!Click(ahead <= 12 ? kHourPlus : kHourMinus)) return false;
        }
        return controller.Hour() == hour && controller.Minute() == minute;
    }

    bool Click(int id) {
        SkinButton* button = fixture_.Dialog().Button(id);
        if (button == nullptr || !button->isEnabled()) return false;
        QTest::mouseClick(button, Qt::LeftButton);  // a press and a release, as the user's click
        return true;
    }

    // The Ext menu's Set Play Position: the dialog opens, the time is typed in, OK.
    void SetPlayPosition(int second) {
        QTimer::singleShot(0, &fixture_.Dialog(), [second] {
            auto* dialog = qobject_cast<SetPlayPositionDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            if (auto* picker = dialog->findChild<QTimeEdit*>())
                picker->setTime(QTime(second / 3600, second / 60 % 60, second % 60));
            dialog->accept();
        });
        fixture_.Dialog().OnCommand(kSetPlayPosition);
    }

    test::PlayerWindowFixture fixture_{"kestrel-seek-stress"};
};

QTEST_MAIN(TstSeekStress)
#include "tst_seek_stress.moc"
