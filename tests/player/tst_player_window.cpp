// The real main window on a real X server (run under xvfb-run): its dressing against the shipped skin in
// a screenshot, the Ext menu's enabled items, which pop-up a deactivation message hides, and the volume
// controls on a recording mixer. The record
// source is the small test plug-in (one channel, one recording a day).
#include <dplay.h>

#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSlider>
#include <QtTest>
#include <memory>

#include "control_table.h"
#include "install_control.h"
#include "mixer.h"
#include "player_dialog.h"
#include "popups.h"
#include "ppi_table.h"
#include "scoped_env.h"
#include "skin_button.h"
#include "skin_image.h"
#include "skin_profile.h"
#include "temp_folder.h"
#include "timeline_calendar_wrappers.h"
#include "window_message.h"

using namespace kestrel;

namespace {

constexpr int kWaitMs = 10000;

QString SkinFile(const char* language) {
    return qEnvironmentVariable("KESTREL_BIN_DIR") + "/skin.player/player_" + language + ".skin";
}

// The four state pictures of a button's skin reference and its mask's shape (null: rectangular).
struct SkinPictures {
    std::array<QImage, 4> states;
    QRegion shape;
};

bool LoadButtonPictures(const QString& reference, SkinPictures* pictures) {
    const ImageReference ref = ImageReference::parse(reference, kButtonImageFields);
    if (ref.kind == ImageKind::None) return false;
    if (!LoadImageValue(ref.kind, ref.values[0], &pictures->states[0])) return false;
    for (int state = 1; state < 4; ++state)
        if (!LoadImageValue(ref.kind, ref.values[state], &pictures->states[std::size_t(state)]))
            pictures->states[std::size_t(state)] = pictures->states[0];
    QImage mask;
    if (LoadImageValue(ref.kind, ref.values[4], &mask)) pictures->shape = RegionFromBitmap(mask);
    return true;
}

// Whether the screenshot shows `picture` at `at`, inside `shape` when it has one.
bool Shows(const QImage& screen, QPoint at, const QImage& picture, const QRegion& shape) {
    const QImage expected = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            if (!shape.isNull() && !shape.contains(QPoint(x, y))) continue;
            const QPoint p = at + QPoint(x, y);
            if (!screen.rect().contains(p) || screen.pixel(p) != expected.pixel(x, y)) return false;
        }
    }
    return true;
}

// A system mixer that records what the window sets.
class RecordingMixer final : public Mixer {
public:
    bool Available() const override { return true; }
    int Volume() const override { return volume; }
    bool SetVolume(int v) override {
        sets.push_back(v);
        volume = v;
        return true;
    }
    bool Muted() const override { return muted; }
    bool SetMute(bool m) override {
        mutes.push_back(m);
        muted = m;
        return true;
    }

    int volume = 0;
    bool muted = false;
    std::vector<int> sets;
    std::vector<bool> mutes;
};

}  // namespace

class TstPlayerWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(folders_.Valid());
        QVERIFY(env_.SetXdgHomes(folders_.Path()));
        QVERIFY(InstallEmbeddedControl(kTimeStripControl) != InstallOutcome::Failed);
        QVERIFY(InstallEmbeddedControl(kMonthGridControl) != InstallOutcome::Failed);
        dplayInit();
        QCOMPARE(GlobalPpiTable().Load(FULL_PLUGIN), 1);
        QVERIFY(GlobalPpiTable().Open("archive") != 0);
        // Skin pictures are named relative to the program folder.
        QVERIFY(QDir::setCurrent(qEnvironmentVariable("KESTREL_BIN_DIR")));
    }

    void cleanupTestCase() {
        GlobalPpiTable().Unload();
        dplayUnInit();
    }

    void cleanup() {
        if (dialog_) dialog_->Exit();
        dialog_.reset();
    }

    // Every button of the main window shows one of its skin pictures at its skin position, and a
    // button whose pictures the skin gives is shown (Stop only while playing, in Play's place).
    void dressedWindowMatchesTheSkin() {
        OpenDialog("eng");
        QVERIFY(!QTest::currentTestFailed());
        const SkinProfile skin(SkinFile("eng"));
        const SkinMode mode = SkinModeOfFlag(skin.readInt(u"Flag"));
        QCOMPARE(dialog_->size(), QSize(skin.readInt(u"dlg_cx"), skin.readInt(u"dlg_cy")));
        const QPoint origin = dialog_->mapToGlobal(QPoint(0, 0));
        const bool volumePictures = skin.readInt(u"imgVolume_count") >= 1;

        QStringList wrong;
        const auto check = [&] {
            wrong.clear();
            const QImage screen =
                dialog_->screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            for (const ControlInfo& control : kControls) {
                if (!control.IsButton() || control.WindowIn(mode) != ControlWindow::Main) continue;
                const QString prefix = QString::fromLatin1(control.prefix);
                SkinPictures pictures;
                const bool dressed = LoadButtonPictures(skin.readString(prefix + "_image"), &pictures);
                const bool volume = control.id == kVolumePlus || control.id == kVolumeMinus;
                const bool shown = dressed && control.id != kStop && (!volume || volumePictures);
                const SkinButton* button = dialog_->Button(control.id);
                if (button == nullptr || button->isVisible() != shown) {
                    wrong << prefix + (shown ? " hidden" : " shown");
                    continue;
                }
                if (!shown) continue;
                const QPoint at = origin + QPoint(skin.readInt(prefix + "_x"), skin.readInt(prefix + "_y"));
                bool found = false;
                for (const QImage& state : pictures.states)
                    found = found || Shows(screen, at, state, pictures.shape);
                if (!found) wrong << prefix + " not drawn at its place";
            }
            return wrong.isEmpty();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(check(), qPrintable(wrong.join(", ")), kWaitMs);
    }

    // Set Play Position and Evidence Sheet need a checked channel; See Picture has nothing to show; Search
    // Disk, Stretch to Pane and Full Screen are offered in every language.
    void extMenuEnablesWhatCanAct_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("channelChecked");
        QTest::addColumn<QList<int>>("enabled");
        const QList<int> always{kSetup, kSearchDisk, kStretchToPane, kFullScreen};
        const QList<int> withChannel{kSetup,         kSetPlayPosition, kSearchDisk,
                                     kStretchToPane, kFullScreen,      kEvidenceSheet};
        QTest::newRow("eng, no channel") << "eng" << false << always;
        QTest::newRow("eng, a channel") << "eng" << true << withChannel;
        QTest::newRow("chs, a channel") << "chs" << true << withChannel;
        QTest::newRow("cht, no channel") << "cht" << false << always;
        QTest::newRow("cht, a channel") << "cht" << true << withChannel;
    }
    void extMenuEnablesWhatCanAct() {
        QFETCH(QString, language);
        QFETCH(bool, channelChecked);
        QFETCH(QList<int>, enabled);
        OpenDialog(qPrintable(language));
        QVERIFY(!QTest::currentTestFailed());
        dialog_->Timeline()->SetChecked(0, channelChecked);
        dialog_->Controller().OnBtnChecked(0, channelChecked);
        QCOMPARE(dialog_->Controller().CheckedCount(), channelChecked ? 1 : 0);

        dialog_->OnCommand(kExtMenu);
        auto* menu = dialog_->findChild<QMenu*>();
        QVERIFY(menu != nullptr);
        QTRY_VERIFY(menu->isVisible());
        QList<int> ids, shownEnabled;
        for (QAction* action : menu->actions()) {
            ids << action->data().toInt();
            if (action->isEnabled()) shownEnabled << action->data().toInt();
        }
        menu->hide();
        QCOMPARE(ids, (QList<int>{kSetup, kSetPlayPosition, kSearchDisk, kSeePicture, kStretchToPane,
                                  kFullScreen, kEvidenceSheet}));
        QCOMPARE(shownEnabled, enabled);
    }

    // In the extended skin a pop-up hides when it loses activation, unless the scan dialog took it; the
    // message is acted on only for a pop-up of this window that still exists.
    void deactivationHidesOnlyAKnownPopup_data() {
        QTest::addColumn<int>("command");  // opens the pop-up
        QTest::addColumn<QString>("activated");
        QTest::addColumn<QString>("named");  // the pop-up the message names
        QTest::addColumn<bool>("staysVisible");
        QTest::newRow("layout, nothing active") << int(kExtLayout) << "none"
                                                << "itself" << false;
        QTest::newRow("calendar, main window active") << int(kExtCalendar) << "main"
                                                      << "itself" << false;
        QTest::newRow("adjust, scan dialog active") << int(kExtAdjust) << "scan"
                                                    << "itself" << true;
        QTest::newRow("layout, another window named") << int(kExtLayout) << "none"
                                                      << "stranger" << true;
        QTest::newRow("layout, a pop-up deleted since") << int(kExtLayout) << "none"
                                                        << "deleted" << true;
    }
    void deactivationHidesOnlyAKnownPopup() {
        QFETCH(int, command);
        QFETCH(QString, activated);
        QFETCH(QString, named);
        QFETCH(bool, staysVisible);
        OpenDialog("eng");
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(dialog_->ExtendedMode());
        QWidget* popup = command == kExtLayout   ? static_cast<QWidget*>(dialog_->findChild<LayoutPopup*>())
                         : command == kExtAdjust ? static_cast<QWidget*>(dialog_->findChild<AdjustPanel*>())
                                                 : dialog_->Calendar()->Popup();
        QVERIFY(popup != nullptr);
        dialog_->OnCommand(command);
        QTRY_VERIFY(popup->isVisible());
        QCoreApplication::processEvents();  // messages of the activation change itself

        QObject* active = activated == "main"   ? static_cast<QObject*>(dialog_.get())
                          : activated == "scan" ? dialog_->findChild<ScanProgressDialog*>()
                                                : nullptr;
        QWidget stranger;
        auto gone = std::make_unique<QWidget>();
        QObject* subject = named == "stranger" ? &stranger : named == "deleted" ? gone.get() : popup;
        QCoreApplication::postEvent(dialog_.get(), new PopupDeactivatedMessage(active, subject));
        gone.reset();
        QCoreApplication::sendPostedEvents(dialog_.get());
        QCOMPARE(popup->isVisible(), staysVisible);
    }

    // The shipped (extended) skin's volume controls act on the system's mixer and never on the player's
    // own sound; the indicator and the slider show one volume, from the start and after every change; a
    // click on the slider's track sets its volume; mute follows the button and the refresh shows the
    // mixer's mute.
    void volumeControlsActOnTheSystemMixer() {
        mixer_.volume = 65535;
        OpenDialog("eng");
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(dialog_->ExtendedMode());
        const SkinProfile skin(SkinFile("eng"));
        QCOMPARE(skin.readInt(u"imgVolume_count"), 8);
        auto* slider = dialog_->findChild<QSlider*>(QString::number(kVolumeSlider));
        auto* indicator = dialog_->findChild<QLabel*>(QString::number(kVolumePicture));
        QVERIFY(slider && indicator);
        const auto shows = [&](int index) {
            QImage picture;
            LoadSkinImage(skin.readString(QStringLiteral("imgVolume_%1").arg(index)), &picture);
            return !picture.isNull() && indicator->pixmap().toImage() ==
                                            picture.convertToFormat(indicator->pixmap().toImage().format());
        };
        QVERIFY(shows(7));
        QCOMPARE(slider->value(), 100);

        dialog_->OnCommand(kVolumeMinus);
        dialog_->OnCommand(kVolumeMinus);
        QCOMPARE(mixer_.sets, (std::vector<int>{56172, 46810}));
        QVERIFY(shows(5));
        QCOMPARE(slider->value(), 71);
        dialog_->OnCommand(kVolumePlus);
        QVERIFY(shows(6));
        QCOMPARE(slider->value(), 86);

        // A click on the track left of the thumb pages down by a fifth of the range.
        mixer_.sets.clear();
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(1, slider->height() / 2));
        QCOMPARE(slider->value(), 66);
        QCOMPARE(mixer_.sets, (std::vector<int>{66 * 65535 / 100}));
        QVERIFY(shows(5));

        SkinButton* mute = dialog_->Button(kMute);
        QVERIFY(mute->isVisible() && mute->isEnabled());
        QTest::mouseClick(mute, Qt::LeftButton, {}, mute->rect().center());
        QCOMPARE(mixer_.mutes, (std::vector<bool>{true}));
        mixer_.muted = false;  // changed outside the player
        dialog_->Controller().RefreshControls();
        QVERIFY(!mute->skinChecked());
        QCOMPARE(dplayGetOutputVolume(), 65535);
        QCOMPARE(dplayGetOutputMute(), 0);
    }

private:
    void OpenDialog(const char* language) {
        env_.Set("KESTREL_LANG", language);
        dialog_ = std::make_unique<PlayerDialog>(GlobalPpiTable(), nullptr, mixer_);
        QVERIFY(dialog_->Initialise());
        dialog_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
    }

    test::TempFolder folders_{"kestrel-player-window"};
    test::ScopedEnv env_;
    RecordingMixer mixer_;
    std::unique_ptr<PlayerDialog> dialog_;
};

QTEST_MAIN(TstPlayerWindow)
#include "tst_player_window.moc"
