// What a pane paints in each of its states, the speed it keeps when playback moves on to the next file,
// what it does with the mouse without a channel, and that binding a channel ends a zoom. Each pane
// decodes in-memory H.264 pictures (one grey level each) through its own channel.
#include <dplay.h>

#include <QMouseEvent>
#include <QWheelEvent>
#include <QtTest>
#include <cstring>

#include "fake_reader.h"
#include "pane_day.h"
#include "pane_feedback.h"
#include "play_area.h"
#include "test_frames.h"
#include "window_message.h"

using namespace kestrel;
using pane_day::At;
using pane_day::Item;
using testframes::EncodedFrame;

namespace {

constexpr int kTen = 10 * 3600;
constexpr int kFrames = 250;  // 10 s at 40 ms: a file never ends by itself while a case runs
const QColor kBackground(0, 96, 160);
const QColor kIdle(200, 0, 200);

// Video frames 40 ms apart on 2026-12-16 from 10:00:00, a key frame every 10.
std::vector<EncodedFrame> Stream() {
    std::vector<EncodedFrame> frames = testframes::encodeVideo(PPI_CODEC_H264, 64, 48, kFrames, 10, 40);
    for (EncodedFrame& frame : frames) {
        FrameHeader& h = frame.header;
        pane_day::StampSecond(h, kTen + h.timestamp / 1000);
        std::memcpy(frame.bytes.data(), &h, sizeof(FrameHeader));
    }
    return frames;
}

class Owner : public PlayAreaOwner {
public:
    int state = int(PlayMode::Stop);
    double speed = 1.0;
    QObject sink;
    int PlayState() const override { return state; }
    double CurrentViewSpeed() const override { return speed; }
    void ItemFinished(PlayArea*, const RecordItem&) override {}
    QObject* MessageTarget() override { return &sink; }
};

// Sent by hand: QTest's mouse moves carry no held buttons.
void Send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

void RightDrag(QWidget* w, QPoint from, QPoint to) {
    Send(w, QEvent::MouseButtonPress, from, Qt::RightButton, Qt::RightButton);
    Send(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::RightButton);
    Send(w, QEvent::MouseMove, to, Qt::NoButton, Qt::RightButton);
    Send(w, QEvent::MouseButtonRelease, to, Qt::RightButton, Qt::NoButton);
}

bool AllPixels(const QImage& image, const QColor& color) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != color) return false;
    return true;
}

enum class Painted { Idle, Background, Frame };

}  // namespace

Q_DECLARE_METATYPE(Painted)

class TstPaneStates : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        dplayInit();
        frames_ = Stream();
        QCOMPARE(int(frames_.size()), kFrames);
    }
    void cleanupTestCase() { dplayUnInit(); }

    void init() {
        owner_ = std::make_unique<Owner>();
        record_ = std::make_unique<ChannelRecord>(1, "CH01", "");
        // Two files 6 s apart: playback moves on from one to the other.
        QVERIFY(record_->AddItem(Item(kTen, kTen + 9, "/r/a.mp4")));
        QVERIFY(record_->AddItem(Item(kTen + 15, kTen + 24, "/r/b.mp4")));
        pane_ = std::make_unique<PlayArea>(
            nullptr, std::make_unique<PlayChannel>(std::make_unique<FakeReader>(frames_)));
        pane_->SetIndex(0);
        pane_->SetOwner(owner_.get());
        pane_->SetBackground(kBackground);
        pane_->resize(66, 50);  // a 64 x 48 client inside the sunken edge
        pane_->show();
        QTRY_VERIFY(pane_->Channel().State() != PlayMode::Closed);  // created by the first paint
    }
    void cleanup() {
        pane_.reset();
        record_.reset();
        owner_.reset();
    }

    void paintsThePictureOfItsState_data() {
        QTest::addColumn<bool>("idlePicture");
        QTest::addColumn<bool>("bound");
        QTest::addColumn<bool>("showFrame");
        QTest::addColumn<bool>("closeAgain");
        QTest::addColumn<Painted>("painted");
        QTest::newRow("no channel, idle picture") << true << false << false << false << Painted::Idle;
        QTest::newRow("no channel, no idle picture")
            << false << false << false << false << Painted::Background;
        QTest::newRow("channel, nothing open") << true << true << false << false << Painted::Background;
        QTest::newRow("channel, a frame shown") << true << true << true << false << Painted::Frame;
        QTest::newRow("channel, file closed again") << true << true << true << true << Painted::Background;
        QTest::newRow("no channel, a file opened by path")
            << true << false << true << false << Painted::Frame;
        QTest::newRow("no channel, file closed again") << true << false << true << true << Painted::Idle;
    }
    void paintsThePictureOfItsState() {
        QFETCH(bool, idlePicture);
        QFETCH(bool, bound);
        QFETCH(bool, showFrame);
        QFETCH(bool, closeAgain);
        QFETCH(Painted, painted);
        if (idlePicture) {
            QImage idle(8, 6, QImage::Format_RGB32);
            idle.fill(kIdle);
            pane_->SetIdlePicture(idle);
        }
        if (bound) pane_->BindChannel(record_.get());
        if (showFrame) {
            if (bound) {
                QCOMPARE(pane_->SeekTo(2026, 12, 16, 10, 0, 2), 1);
            } else {
                QCOMPARE(pane_->OpenFile("/r/a.mp4"), 1);
                pane_->SetPlayMode(PlayMode::FrameForward);
            }
            QTRY_VERIFY(!pane_->PresentedPicture().isNull());
        }
        if (closeAgain) pane_->CloseFile();

        const QImage client =
            pane_->grab().toImage().copy(pane_->contentsRect()).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(client.size(), QSize(64, 48));
        switch (painted) {
            case Painted::Idle:
                QVERIFY(AllPixels(client, kIdle));
                break;
            case Painted::Background:
                QVERIFY(AllPixels(client, kBackground));
                break;
            case Painted::Frame: {
                const QImage frame = pane_->PresentedPicture().convertToFormat(QImage::Format_RGB32);
                QCOMPARE(frame.size(), client.size());
                QVERIFY(!AllPixels(client, kBackground) && !AllPixels(client, kIdle));
                QCOMPARE(client, frame);
                break;
            }
        }
    }

    // The next file plays at the speed of the window's view, whether the pane moves on by itself at a
    // file's end or the window's play clock starts it; a pane whose speed is not the view's (it was
    // given the other view's) takes the view's.
    // A bound pane with no recording open says so in its picture area; a picture, or an unbound pane,
    // shows no such line. The active pane's frame is outlined and its picture left as it was.
    void saysNoRecordingWhereNothingIsOpen_data() {
        QTest::addColumn<bool>("bound");
        QTest::addColumn<bool>("showFrame");
        QTest::addColumn<bool>("closeAgain");
        QTest::addColumn<bool>("notice");
        QTest::newRow("channel, nothing open") << true << false << false << true;
        QTest::newRow("channel, a frame shown") << true << true << false << false;
        QTest::newRow("channel, file closed again") << true << true << true << true;
        QTest::newRow("no channel") << false << false << false << false;
    }
    void saysNoRecordingWhereNothingIsOpen() {
        QFETCH(bool, bound);
        QFETCH(bool, showFrame);
        QFETCH(bool, closeAgain);
        QFETCH(bool, notice);
        pane_->resize(322, 242);
        pane_->SetNoRecordingText(QStringLiteral("No recording"));
        pane_->MakeActive();
        if (bound) pane_->BindChannel(record_.get());
        if (showFrame) {
            QCOMPARE(pane_->SeekTo(2026, 12, 16, 10, 0, 2), 1);
            QTRY_VERIFY(!pane_->PresentedPicture().isNull());
        }
        if (closeAgain) pane_->CloseFile();
        const QImage whole = pane_->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage client = whole.copy(pane_->contentsRect());
        int lettering = 0;
        for (int y = 0; y < client.height(); ++y)
            for (int x = 0; x < client.width(); ++x)
                if (client.pixelColor(x, y) == kestrel::kPaneNoticeColour) ++lettering;
        if (notice) {
            QVERIFY2(lettering > 20, qPrintable(QString::number(lettering)));
        } else {
            QCOMPARE(lettering, 0);
        }
        if (showFrame && !closeAgain) {
            QCOMPARE(client, pane_->PresentedPicture().convertToFormat(QImage::Format_RGB32));
        }
        QCOMPARE(whole.pixelColor(0, 0), kestrel::kActiveOutlineColour);
        QCOMPARE(whole.pixelColor(whole.width() - 1, whole.height() / 2), kestrel::kActiveOutlineColour);
    }

    void nextFileKeepsTheViewSpeed_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("direction");  // of the end message; -1: the play clock's PlayFrom
        QTest::addColumn<double>("paneSpeed");
        QTest::addColumn<double>("viewSpeed");
        QTest::addColumn<QString>("next");
        const int play = int(PlayMode::Play), fastBack = int(PlayMode::FastBackward);
        QTest::newRow("end, x4") << play << 1 << 4.0 << 4.0 << "/r/b.mp4";
        QTest::newRow("end, 1/10") << play << 1 << 0.1 << 0.1 << "/r/b.mp4";
        QTest::newRow("end, x10") << play << 1 << 10.0 << 10.0 << "/r/b.mp4";
        QTest::newRow("end, pane x2, view 1/2") << play << 1 << 2.0 << 0.5 << "/r/b.mp4";
        QTest::newRow("beginning in fast backward, x8") << fastBack << 0 << 8.0 << 8.0 << "/r/a.mp4";
        QTest::newRow("play clock, 1/2") << play << -1 << 0.5 << 0.5 << "/r/b.mp4";
        QTest::newRow("play clock, pane x1, view x6") << play << -1 << 1.0 << 6.0 << "/r/b.mp4";
    }
    void nextFileKeepsTheViewSpeed() {
        QFETCH(int, mode);
        QFETCH(int, direction);
        QFETCH(double, paneSpeed);
        QFETCH(double, viewSpeed);
        QFETCH(QString, next);
        owner_->state = mode;
        owner_->speed = paneSpeed;
        pane_->BindChannel(record_.get());
        ListNode* first = record_->FindDayHead(2026, 12, 16);
        QVERIFY(pane_->OpenItem(direction == 0 ? ChannelRecord::Next(first) : first));
        pane_->SetPlayMode(PlayMode(mode));
        pane_->SetSpeed(paneSpeed);  // the window gives every pane its view's speed
        QCOMPARE(pane_->Channel().Speed(), paneSpeed);
        owner_->speed = viewSpeed;

        if (direction >= 0) {
            QCoreApplication::postEvent(pane_.get(), new RecordEndMessage(direction));
            QCoreApplication::sendPostedEvents(pane_.get(), int(kPaneRecordEnd));
        } else {
            pane_->CloseFile();
            pane_->PlayFrom(At(kTen + 15), PlayMode(mode));
        }
        QCOMPARE(QString::fromStdString(pane_->GetCurrentRecordPath()), next);
        QCOMPARE(pane_->Channel().State(), PlayMode(mode));
        QCOMPARE(pane_->Channel().Speed(), viewSpeed);
    }

    // Without a channel a pane takes no zoom, even with a file open (its double-click: tst_play_area).
    void mouseIgnoredWithoutAChannel_data() {
        QTest::addColumn<bool>("bound");
        QTest::newRow("channel bound") << true;
        QTest::newRow("no channel") << false;
    }
    void mouseIgnoredWithoutAChannel() {
        QFETCH(bool, bound);
        ShowFirstFrame(bound);
        QVERIFY(!QTest::currentTestFailed());
        RightDrag(pane_.get(), QPoint(5, 5), QPoint(40, 30));
        QCOMPARE(pane_->IsZoomed(), bound);
        QVERIFY(pane_->IsFileOpen());
    }

    // A zoom made with the mouse ends whenever a channel is bound, also the same channel again.
    void bindingEndsAZoom_data() {
        QTest::addColumn<int>("rebind");  // 0: the same record, 1: another one, 2: none
        QTest::newRow("the same channel") << 0;
        QTest::newRow("another channel") << 1;
        QTest::newRow("no channel") << 2;
    }
    void bindingEndsAZoom() {
        QFETCH(int, rebind);
        ShowFirstFrame(true);
        QVERIFY(!QTest::currentTestFailed());
        RightDrag(pane_.get(), QPoint(5, 5), QPoint(40, 30));
        QVERIFY(pane_->IsZoomed());
        ChannelRecord other(2, "CH02", "");
        pane_->BindChannel(rebind == 0 ? record_.get() : rebind == 1 ? &other : nullptr);
        QVERIFY(!pane_->IsZoomed());
        QCOMPARE(pane_->ZoomRectangle(), ZoomRect{});
        pane_->BindChannel(nullptr);
    }

    // A 4:3 picture in a wider pane keeps its shape between bars of the background, the decoder renders it
    // at the fitted size, and the mouse maps onto the picture; stretched, it fills the pane again; the
    // wheel zooms a bound pane.
    void picturesKeepTheirShapeUnlessStretched() {
        pane_->resize(98, 50);  // a 96 x 48 client: 16 pixels of bar on either side of a 64 x 48 picture
        ShowFirstFrame(true);
        QVERIFY(!QTest::currentTestFailed());
        QTRY_COMPARE(pane_->PresentedPicture().size(), QSize(64, 48));
        const auto client = [&] {
            return pane_->grab().toImage().copy(pane_->contentsRect()).convertToFormat(QImage::Format_RGB32);
        };
        QImage shown = client();
        QVERIFY(AllPixels(shown.copy(0, 0, 16, 48), kBackground));
        QVERIFY(AllPixels(shown.copy(80, 0, 16, 48), kBackground));
        QCOMPARE(shown.copy(16, 0, 64, 48), pane_->PresentedPicture().convertToFormat(QImage::Format_RGB32));

        // A right-drag over the picture's left half zooms into the picture's left half (not the pane's).
        RightDrag(pane_.get(), QPoint(1 + 16, 1), QPoint(1 + 48, 1 + 48));
        QVERIFY(pane_->IsZoomed());
        QCOMPARE(pane_->ZoomRectangle(), (ZoomRect{0, 0, 32, 24}));
        pane_->ZoomToWhole();
        QVERIFY(!pane_->IsZoomed());

        PlayArea::SetStretchToPane(true);
        QTRY_COMPARE(pane_->PresentedPicture().size(), QSize(96, 48));
        shown = client();
        QVERIFY(!AllPixels(shown.copy(0, 0, 16, 48), kBackground));
        QCOMPARE(shown, pane_->PresentedPicture().convertToFormat(QImage::Format_RGB32));
        PlayArea::SetStretchToPane(false);
        QTRY_COMPARE(pane_->PresentedPicture().size(), QSize(64, 48));

        // The wheel zooms a bound pane with a picture around the pointer.
        QWheelEvent wheel(QPointF(1 + 16, 1), pane_->mapToGlobal(QPointF(1 + 16, 1)), QPoint(),
                          QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(pane_.get(), &wheel);
        QVERIFY(pane_->IsZoomed());
        QCOMPARE(pane_->ZoomRectangle(), (ZoomRect{0, 0, 41, 31}));  // 1.5625 times at the top-left
    }

private:
    // Shows the first recording's picture at 10:00:02, through the bound channel or opened by path.
    void ShowFirstFrame(bool bound) {
        if (bound) {
            pane_->BindChannel(record_.get());
            QCOMPARE(pane_->SeekTo(2026, 12, 16, 10, 0, 2), 1);
        } else {
            QCOMPARE(pane_->OpenFile("/r/a.mp4"), 1);
            pane_->SetPlayMode(PlayMode::FrameForward);
        }
        QTRY_VERIFY(!pane_->PresentedPicture().isNull());
    }

    std::vector<EncodedFrame> frames_;
    std::unique_ptr<Owner> owner_;
    std::unique_ptr<ChannelRecord> record_;
    std::unique_ptr<PlayArea> pane_;
};

QTEST_MAIN(TstPaneStates)
#include "tst_pane_states.moc"
