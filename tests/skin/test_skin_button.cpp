// Skinned buttons driven through QTest: the picture shown after each event sequence, the check style,
// the mask shape and the auto-repeat commands (its timer ticks delivered by the test).
#include <QFontInfo>
#include <QSignalSpy>
#include <QtTest>

#include "skin_button.h"
#include "skin_fixture.h"
#include "skin_font.h"

using namespace kestrel;
using namespace kestrel::test;

// init builds a fresh window and square button before every test and cleanup deletes them, so no
// hover, focus or check state carries from one test to the next.
class TstSkinButton : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pictureAfterEvents_data();
    void pictureAfterEvents();
    void onlyNormalPictureServesEveryState();
    void missingNormalPictureFails();
    void checkStyle_data();
    void checkStyle();
    void checkedIsInPlaceBeforeTheClick();
    void checkedShowsPressedUntilDisabled();
    void spaceClicksWithoutToggling();
    void maskedCornersTakeNoClicks();
    void repeatCommands_data();
    void repeatCommands();
    void repeatStopsWhenDisabled();
    void fontsFromSkinKeys();
    void captionInColourOrEmbossedWhenDisabled();

private:
    void run(const QStringList& steps, SkinButton* button);

    // Holds the picture sets written once in initTestCase; squareRef_ and roundRef_ are the
    // references that setButtonImages takes.
    QTemporaryDir dir_;
    QString squareRef_;
    QString roundRef_;
    // The window owns the button as its child, so deleting window_ in cleanup also deletes
    // button_.
    QWidget* window_ = nullptr;
    SkinButton* button_ = nullptr;
};

void TstSkinButton::initTestCase() {
    // A 40 x 30 set without a mask, and a 40 x 40 set whose last argument true adds one, as
    // hasShape confirms in maskedCornersTakeNoClicks.
    squareRef_ = WriteButtonPictures(dir_, "sq", QSize(40, 30), false);
    roundRef_ = WriteButtonPictures(dir_, "rd", QSize(40, 40), true);
}

void TstSkinButton::init() {
    window_ = new QWidget;
    window_->resize(200, 120);
    button_ = new SkinButton(window_, 1016);
    QVERIFY(button_->setButtonImages(squareRef_));
    // At 20,20 the 40 x 30 button covers x 20 to 59 and y 20 to 49 of the window, well away from
    // the corner 190,110 used as the pointer's resting place.
    button_->move(20, 20);
    window_->setFocusPolicy(Qt::StrongFocus);  // keeps the first button from taking the focus
    window_->show();
    // Mouse and focus events only reach a shown window, so the test waits for it to be exposed
    // before moving the pointer.
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    window_->setFocus();
    QTest::mouseMove(window_, QPoint(190, 110));  // the pointer starts away from the buttons
    // Delivers the enter or leave events the move may have posted before the test starts.
    QCoreApplication::processEvents();
}

void TstSkinButton::cleanup() {
    delete window_;
    window_ = nullptr;
}

// Steps: move (pointer onto the button), leave (pointer to the window's far corner), press, release,
// releaseOutside, dblclick, focus, unfocus, disable, enable, checkStyle, check, uncheck.
void TstSkinButton::run(const QStringList& steps, SkinButton* button) {
    // Points in the button's own coordinates. For a 40 x 30 button the centre is 19,14. -15,-15
    // lies above and left of the button, at 5,5 of the window: inside the window but off the
    // button.
    const QPoint inside = button->rect().center();
    const QPoint outside(-15, -15);
    for (const QString& step : steps) {
        if (step == "move")
            QTest::mouseMove(button, inside);
        else if (step == "leave")
            QTest::mouseMove(window_, QPoint(190, 110));
        else if (step == "press")
            QTest::mousePress(button, Qt::LeftButton, {}, inside);
        else if (step == "release")
            QTest::mouseRelease(button, Qt::LeftButton, {}, inside);
        else if (step == "releaseOutside")
            QTest::mouseRelease(button, Qt::LeftButton, {}, outside);
        else if (step == "dblclick")
            QTest::mouseDClick(button, Qt::LeftButton, {}, inside);
        else if (step == "focus")
            button->setFocus();
        else if (step == "unfocus")
            button->clearFocus();
        else if (step == "disable")
            button->setEnabled(false);
        else if (step == "enable")
            button->setEnabled(true);
        else if (step == "checkStyle")
            button->setCheckStyle(true);
        else if (step == "check")
            button->setSkinChecked(true);
        else if (step == "uncheck")
            button->setSkinChecked(false);
        else
            QFAIL(qPrintable("unknown step " + step));
        QCoreApplication::processEvents();  // enter and leave may be posted
    }
}

// Each row lists a step sequence for run() and the state the button must show afterwards; focus
// alone shows the hover picture, and a check without check style changes nothing visible.
void TstSkinButton::pictureAfterEvents_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("state");
    QTest::newRow("untouched") << QStringList{} << int(ButtonNormal);
    QTest::newRow("hover") << QStringList{"move"} << int(ButtonHover);
    QTest::newRow("hover then leave") << QStringList{"move", "leave"} << int(ButtonNormal);
    QTest::newRow("held") << QStringList{"move", "press"} << int(ButtonPressed);
    QTest::newRow("held and moved") << QStringList{"move", "press", "move"} << int(ButtonPressed);
    QTest::newRow("released inside") << QStringList{"move", "press", "release"} << int(ButtonHover);
    QTest::newRow("clicked then left")
        << QStringList{"move", "press", "release", "leave"} << int(ButtonNormal);
    QTest::newRow("focus") << QStringList{"focus"} << int(ButtonHover);
    QTest::newRow("focus lost") << QStringList{"focus", "unfocus"} << int(ButtonNormal);
    QTest::newRow("disabled") << QStringList{"move", "disable"} << int(ButtonDisabled);
    QTest::newRow("enabled again") << QStringList{"disable", "enable"} << int(ButtonNormal);
    QTest::newRow("check without check style") << QStringList{"check"} << int(ButtonNormal);
    QTest::newRow("checked") << QStringList{"checkStyle", "check"} << int(ButtonPressed);
    QTest::newRow("checked and hovered") << QStringList{"checkStyle", "check", "move"} << int(ButtonPressed);
    // A disabled check-style button keeps showing whether it is checked.
    QTest::newRow("checked and disabled")
        << QStringList{"checkStyle", "check", "disable"} << int(ButtonDisabledChecked);
    QTest::newRow("checked while disabled")
        << QStringList{"checkStyle", "disable", "check"} << int(ButtonDisabledChecked);
    QTest::newRow("unchecked while disabled")
        << QStringList{"checkStyle", "check", "disable", "uncheck"} << int(ButtonDisabled);
    QTest::newRow("checked, disabled, enabled again")
        << QStringList{"checkStyle", "check", "disable", "enable"} << int(ButtonPressed);
}

// Comparing one pixel proves the matching picture is actually drawn, not only recorded. colours is
// indexed by the state value, so ButtonNormal to ButtonDisabledChecked must be 0 to 4 in this
// order.
void TstSkinButton::pictureAfterEvents() {
    QFETCH(QStringList, steps);
    QFETCH(int, state);
    run(steps, button_);
    QCOMPARE(button_->shownState(), state);
    // The disabled checked picture is the mean of the pressed and the disabled one.
    const QColor colours[] = {kNormal, kHover, kPressed, kDisabled, QColor(115, 15, 15)};
    QCOMPARE(button_->grab().toImage().pixelColor(5, 5), colours[state]);
}

void TstSkinButton::onlyNormalPictureServesEveryState() {
    // A 24 x 16 solid picture in the normal field, with five empty fields after it.
    const QString normal = SavePicture(dir_, "only.bmp", SolidPicture(QSize(24, 16), kNormal));
    SkinButton button(window_);
    QVERIFY(button.setButtonImages("#File|" + normal + "|||||"));
    // The button takes the size of its normal picture.
    QCOMPARE(button.size(), QSize(24, 16));
    for (int state = ButtonNormal; state <= ButtonDisabled; ++state)
        QCOMPARE(button.statePicture(state).pixelColor(0, 0), kNormal);
    // With the mask field empty the button keeps no shape.
    QVERIFY(!button.hasShape());
}

void TstSkinButton::missingNormalPictureFails() {
    SkinButton button(window_);
    // Three references without a usable normal picture: an empty normal field even though the
    // hover field names a written file, a #ID reference, and an unknown kind; each makes
    // setButtonImages return false.
    QVERIFY(!button.setButtonImages("#File||" + dir_.filePath("sq_1.bmp") + "||||"));
    QVERIFY(!button.setButtonImages(u"#ID|0|0|0|0|0|"));
    QVERIFY(!button.setButtonImages(u"#Pic|a|b|c|d|e|"));
    // After only failed calls the button holds no picture for any state.
    QVERIFY(button.statePicture(ButtonHover).isNull());
}

// Each row gives the mouse steps, the checked state expected after them and the number of command
// signals they must send.
void TstSkinButton::checkStyle_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("commands");
    QTest::newRow("click toggles") << QStringList{"press", "release"} << true << 1;
    QTest::newRow("two clicks") << QStringList{"press", "release", "press", "release"} << false << 2;
    QTest::newRow("release outside keeps") << QStringList{"press", "releaseOutside"} << false << 0;
    QTest::newRow("release without press keeps") << QStringList{"release"} << false << 0;
    // Qt delivers a double-click as press, release, double-click, release.
    QTest::newRow("double-click toggles twice")
        << QStringList{"press", "release", "dblclick", "release"} << false << 2;
}

void TstSkinButton::checkStyle() {
    QFETCH(QStringList, steps);
    QFETCH(bool, checked);
    QFETCH(int, commands);
    button_->setCheckStyle(true);
    // The spy is attached before the steps so it counts every command they cause.
    QSignalSpy spy(button_, &SkinButton::command);
    run(steps, button_);
    QCOMPARE(button_->skinChecked(), checked);
    QCOMPARE(spy.count(), commands);
    // Each command carries the id given at construction, 1016 for button_.
    if (commands > 0) QCOMPARE(spy.front().front().toInt(), 1016);
}

// The checked state changes before command is emitted, so a slot reading skinChecked already sees
// the new value.
void TstSkinButton::checkedIsInPlaceBeforeTheClick() {
    button_->setCheckStyle(true);
    bool seen = false;
    // seen records skinChecked at the moment of the signal; it stays false if no command arrives.
    connect(button_, &SkinButton::command, this, [&] { seen = button_->skinChecked(); });
    run({"press", "release"}, button_);
    QVERIFY(seen);
}

void TstSkinButton::checkedShowsPressedUntilDisabled() {
    button_->setCheckStyle(true);
    // After a click and a leave, the check-style button keeps showing pressed while it stays
    // checked, though the pointer is gone.
    run({"move", "press", "release", "leave"}, button_);
    QVERIFY(button_->skinChecked());
    QCOMPARE(button_->shownState(), int(ButtonPressed));
    button_->setCheckStyle(false);  // leaving check style shows the plain state again
    QCOMPARE(button_->shownState(), int(ButtonNormal));
}

void TstSkinButton::spaceClicksWithoutToggling() {
    button_->setCheckStyle(true);
    QSignalSpy spy(button_, &SkinButton::command);
    button_->setFocus();
    QTest::keyClick(button_, Qt::Key_Space);
    button_->click();
    QCOMPARE(spy.count(), 2);
    QVERIFY(!button_->skinChecked());
}

void TstSkinButton::maskedCornersTakeNoClicks() {
    // A second button, 40 x 40 with a mask, placed at 100,20 of the window with id 1021.
    SkinButton round(window_, 1021);
    QVERIFY(round.setButtonImages(roundRef_));
    round.move(100, 20);
    round.show();
    QVERIFY(round.hasShape());
    QSignalSpy spy(&round, &SkinButton::command);
    // 1,1 and 38,38 lie in the masked corners, so neither click reaches the button.
    QTest::mouseClick(&round, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(&round, Qt::LeftButton, {}, QPoint(38, 38));
    QCOMPARE(spy.count(), 0);
    // 101,21 of the window is 1,1 of the button; childAt finds nothing there because the mask
    // excludes it, while 120,40 is the button's 20,20.
    QCOMPARE(window_->childAt(101, 21), nullptr);
    QTest::mouseClick(&round, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(window_->childAt(120, 40), &round);
    // The shape survives a resize.
    round.resize(50, 50);
    // After growing to 50 x 50 the mask still excludes the corner and includes the centre used
    // above.
    QVERIFY(!round.mask().contains(QPoint(1, 1)));
    QVERIFY(round.mask().contains(QPoint(20, 20)));
}

void TstSkinButton::repeatCommands_data() {
    QTest::addColumn<QStringList>("steps");  // as run(), plus "tick" (one repeat period elapses)
    QTest::addColumn<int>("commands");
    // In every row the command count equals the ticks plus the releases, inside or outside: 0 + 1
    // = 1 for a short press, 5 + 1 = 6, 1 + 1 = 2, and 0 + 2 = 2 for the double-click.
    QTest::newRow("short press") << QStringList{"press", "release"} << 1;
    QTest::newRow("held five periods")
        << QStringList{"press", "tick", "tick", "tick", "tick", "tick", "release"} << 6;
    QTest::newRow("released outside") << QStringList{"press", "tick", "releaseOutside"} << 2;
    QTest::newRow("double-click") << QStringList{"press", "release", "dblclick", "release"} << 2;
}

void TstSkinButton::repeatCommands() {
    QFETCH(QStringList, steps);
    QFETCH(int, commands);
    RepeatButton repeat(window_, 1004);
    QVERIFY(repeat.setButtonImages(squareRef_));
    repeat.move(100, 20);
    repeat.show();
    // The repeat period is 200 ms, the interval each tick step stands for.
    QCOMPARE(repeat.repeatPeriod(), 200);
    QSignalSpy spy(&repeat, &SkinButton::command);
    int lastTimer = -1;
    for (const QString& step : steps) {
        if (step == "tick") {
            QVERIFY(repeat.isRepeating());
            // A tick is a QTimerEvent with the button's own timer id sent directly, so no real
            // periods pass and the count does not depend on timing.
            QTimerEvent tick(repeat.repeatTimerId());
            QCoreApplication::sendEvent(&repeat, &tick);
        } else {
            // The id is kept before each step that may stop the timer, for the late tick sent
            // after the loop.
            if (repeat.isRepeating()) lastTimer = repeat.repeatTimerId();
            run({step}, &repeat);
        }
    }
    // A tick of a stopped timer (delivered late) sends nothing.
    if (lastTimer >= 0) {
        QTimerEvent late(lastTimer);
        QCoreApplication::sendEvent(&repeat, &late);
    }
    QCOMPARE(spy.count(), commands);
    // Every sequence ends with the button released, so repeating must have stopped.
    QVERIFY(!repeat.isRepeating());
    for (const QList<QVariant>& args : spy) QCOMPARE(args.front().toInt(), 1004);
}

void TstSkinButton::repeatStopsWhenDisabled() {
    RepeatButton repeat(window_, 1006);
    QVERIFY(repeat.setButtonImages(squareRef_));
    repeat.setCheckStyle(true);
    repeat.show();
    QSignalSpy spy(&repeat, &SkinButton::command);
    // Pressing starts repeating without sending a command; disabling mid-press stops the timer and
    // sends nothing more.
    QTest::mousePress(&repeat, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(repeat.isRepeating());
    repeat.setEnabled(false);
    QVERIFY(!repeat.isRepeating());
    QCOMPARE(spy.count(), 0);
    QVERIFY(!repeat.skinChecked());  // a repeat button never toggles
}

void TstSkinButton::fontsFromSkinKeys() {
    // MakeSkinFont takes a face, a height, a width and a weight; a height of 16 becomes a pixel
    // size of 16 and the weight is kept as given.
    const QFont fixsys = MakeSkinFont("fixsys", 16, 0, 900);
    QCOMPARE(fixsys.pixelSize(), 16);
    QCOMPARE(int(fixsys.weight()), 900);
    QVERIFY(QFontInfo(fixsys).fixedPitch());
    // Both "fixsys" and "System" come out with a fixed pitch.
    QVERIFY(QFontInfo(MakeSkinFont("System", 15, 0, 900)).fixedPitch());
    // A negative height gives its magnitude as the pixel size.
    QCOMPARE(MakeSkinFont("DejaVu Sans", -20, 0, 400).pixelSize(), 20);
    const QFont wide = MakeSkinFont("DejaVu Sans", 16, 20, 400);
    // A width of 20 makes the average character about 20 pixels wide, within 2.
    QVERIFY(qAbs(QFontMetrics(wide).averageCharWidth() - 20) <= 2);
    const QFont plain = MakeSkinFont("DejaVu Sans", 0, 0, 0);
    // Weight 0 leaves the default weight of QFont.
    QCOMPARE(plain.weight(), QFont().weight());
    // The extremes of a damaged skin: the largest height, the widest stretch, never a negative one.
    QCOMPARE(MakeSkinFont("DejaVu Sans", INT32_MIN, 0, 400).pixelSize(), INT32_MAX);
    QCOMPARE(MakeSkinFont("DejaVu Sans", 16, INT32_MAX, 400).stretch(), 4000);
}

namespace {
// Counts pixels exactly equal to the colour, with no tolerance, so antialiased edges of the text
// do not count.
int CountColour(const QImage& img, const QColor& c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == c;
    return n;
}
}  // namespace

// Enabled, the caption is drawn in the caption colour; disabled, it uses the palette's disabled
// WindowText (yellow) with Light (white) for the emboss, and no green is left.
void TstSkinButton::captionInColourOrEmbossedWhenDisabled() {
    button_->setText("WW");
    // A bold 20-pixel caption of two wide letters gives enough pixels for counts above 10.
    button_->setCaptionFont(MakeSkinFont("DejaVu Sans", 20, 0, 900));
    button_->setCaptionColor(Qt::green);
    QPalette pal = button_->palette();
    pal.setColor(QPalette::Light, Qt::white);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, Qt::yellow);
    button_->setPalette(pal);
    QVERIFY(CountColour(button_->grab().toImage(), Qt::green) > 10);
    button_->setEnabled(false);
    const QImage disabled = button_->grab().toImage();
    QCOMPARE(CountColour(disabled, Qt::green), 0);
    QVERIFY(CountColour(disabled, Qt::yellow) > 10);
    QVERIFY(CountColour(disabled, Qt::white) > 0);
    button_->setText(QString());
    // With no caption the disabled picture fills the whole 40 x 30 button, 1200 pixels, so nothing
    // else is drawn over it.
    QCOMPARE(CountColour(button_->grab().toImage(), kDisabled), 40 * 30);
}

QTEST_MAIN(TstSkinButton)
#include "test_skin_button.moc"
