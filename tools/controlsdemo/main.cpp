// kestrel-controlsdemo: the calendar and timeline controls hosted through their wrappers, loaded as
// registered modules, dressed from the shipped skin and fed from a recordings archive by the disk
// plug-in, so they can be looked at and used without the player.
//
//   kestrel-controlsdemo [--archive DIR] [--day YYYY-MM-DD] [--png FILE]
//
// Without --archive a small archive is generated with kestrel-mkrec into a temporary folder. --png
// saves a picture of both controls and quits.
#include <sys/wait.h>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "calendar_popup.h"
#include "install_control.h"
#include "kestrel_version.h"
#include "ppi_table.h"
#include "skin_profile.h"
#include "time_strip_wrapper.h"
#include "utilities.h"
#include "window_message.h"

namespace {

using namespace kestrel;

struct Bar {
    uint32_t type;
    int beginMinute;
    int endMinute;
};

int MinuteOf(const SystemTime* t) { return t->hour * 60 + t->minute; }

// Colours of the record types (0x00BBGGRR): manual, schedule, alarm, motion.
int32_t TypeColor(uint32_t type) {
    switch (type) {
        case PPI_RECORD_MANUAL:
            return 0x30B0F0;
        case PPI_RECORD_ALARM:
            return 0x3030E0;
        case PPI_RECORD_MOTION:
            return 0xE08030;
        default:
            return 0x40C040;
    }
}

// Hosts the timeline directly in the window and the calendar in a separate popup window. The
// constructor fills channels_ and sizes bars_ before either control is built. It sets the
// calendar's selection before the first loadDay, because loadDay reads the day back from the
// calendar.
class DemoWindow : public QWidget {
public:
    // Members are initialised in declaration order: source_, channels_ and bars_ come before
    // popup_ and timeline_. Both controls are therefore built only after the vectors exist.
    DemoWindow(PpiTable& source, QDate day) : source_(source), popup_(this, false), timeline_(this) {
        setWindowTitle(QStringLiteral("Kestrel controls"));
        // The callback is a captureless lambda, so it converts to the plain function-pointer
        // callback. The window comes back through the context argument.
        source_.EnumChannel(
            [](void* context, uint32_t, const char* button, const char* tooltip) -> int32_t {
                static_cast<DemoWindow*>(context)->channels_.push_back(
                    {QString::fromUtf8(button), QString::fromUtf8(tooltip)});
                return 1;
            },
            this);
        // There is one bar list per channel. Index 0 is channel 1, matching both the timeline's
        // row numbers and the 1-based channel passed to EnumDayRecord.
        bars_.resize(channels_.size());

        const int x = ReadSkinInt(u"search_x"), y = ReadSkinInt(u"search_y");
        const QRect place(x, y, ReadSkinInt(u"search_cx"), ReadSkinInt(u"search_cy"));
        // The window is sized to hold the skin's timeline rectangle plus a 20-pixel margin, and
        // never smaller than 400 x 200.
        resize(std::max(place.right() + 20, 400), std::max(place.bottom() + 20, 200));
        // If Create fails, the whole timeline set-up is skipped, including its signal handlers.
        // The calendar is still built and shown.
        if (timeline_.Create(this, place, 1000)) {
            timeline_.Init();
            DressTimeStrip(timeline_, static_cast<int>(channels_.size()));
            timeline_.UpdateUI();
            for (size_t i = 0; i < channels_.size(); ++i) {
                timeline_.SetBtnTooltip(int(i), channels_[i].tooltip);
                timeline_.BtnSetText(int(i), channels_[i].button);
            }
            // Every redraw of the timeline paints all bars of all channels from bars_. A change to
            // bars_ shows only after RedrawItem.
            QObject::connect(&timeline_, &CTimeStrip::OnDrawItem, this, [this](QPainter* p, double, double) {
                for (size_t ch = 0; ch < bars_.size(); ++ch)
                    for (const Bar& bar : bars_[ch])
                        timeline_.DrawRect(p, TypeColor(bar.type), int(ch), bar.beginMinute, bar.endMinute);
            });
            QObject::connect(&timeline_, &CTimeStrip::OnTimeChanged, this,
                             [](int minute) { std::printf("time %02d:%02d\n", minute / 60, minute % 60); });
            QObject::connect(&timeline_, &CTimeStrip::OnBtnChecked, this, [](int index, bool checked) {
                // The channel number is printed 1-based, so button index 0 prints as channel 1.
                std::printf("channel %d %s\n", index + 1, checked ? "checked" : "unchecked");
            });
        }
        if (popup_.createCalendar()) {
            CMonthGrid& calendar = popup_.calendar();
            calendar.Init();
            // The geometry is zeroed before dressing. The popup is then resized to whatever size
            // the calendar widget has after DressMonthGrid and UpdateUI.
            calendar.widget()->setGeometry(0, 0, 0, 0);
            DressMonthGrid(calendar);
            calendar.UpdateUI();
            popup_.resize(calendar.widget()->size());
            popup_.move(ReadSkinInt(u"calendar_x"), ReadSkinInt(u"calendar_y"));
            calendar.Enable(true);
            // The selection must be set before loadDay below reads it. If createCalendar failed,
            // nothing is selected here.
            calendar.SetCurSel(day.year(), day.month(), day.day());
        }
        loadDay();
        // 9 * 60 + 30 = 570 minutes, which is 09:30.
        timeline_.SetTime(9 * 60 + 30);
    }

    CalendarPopup& popup() { return popup_; }

protected:
    bool event(QEvent* e) override {
        // A date picked in the calendar arrives as this custom event type and reloads that day.
        // Every other event goes to QWidget.
        if (e->type() == QEvent::Type(kPlayerDateSelected)) {
            loadDay();
            return true;
        }
        return QWidget::event(e);
    }

private:
    struct Channel {
        QString button;
        QString tooltip;
    };

    // The day the calendar shows: its month's days without recordings disabled, the bars of every channel.
    void loadDay() {
        CMonthGrid& calendar = popup_.calendar();
        const QDate day(calendar.GetCurYear(), calendar.GetCurMonth(), calendar.GetCurDay());
        // If the calendar holds no valid date, the month states and the previous bars are left as
        // they are.
        if (!day.isValid()) return;
        const uint32_t recorded =
            source_.GetMonthRecord(uint16_t(day.year()), uint16_t(day.month()), uint16_t(day.daysInMonth()));
        // GetMonthRecord returns a bit mask of the month's days. Its complement goes to
        // SetDayState, so days whose bit is clear in the recorded mask are the ones disabled.
        calendar.SetDayState(~recorded);
        for (size_t ch = 0; ch < bars_.size(); ++ch) {
            bars_[ch].clear();
            source_.EnumDayRecord(
                int32_t(ch + 1), uint16_t(day.year()), uint16_t(day.month()), uint16_t(day.day()),
                [](void* context, uint32_t type, const char*, SystemTime* begin, SystemTime* end) -> int32_t {
                    // MinuteOf drops the seconds, so 1 is added to end the bar after the last
                    // recorded minute. For example, a record from 10:00:00 to 10:44:59 spans
                    // minutes 600 to 645.
                    static_cast<std::vector<Bar>*>(context)->push_back(
                        {type, MinuteOf(begin), MinuteOf(end) + 1});
                    return 1;
                },
                &bars_[ch]);
        }
        // This repaints through the OnDrawItem handler set in the constructor.
        timeline_.RedrawItem();
    }

    PpiTable& source_;
    std::vector<Channel> channels_;
    std::vector<std::vector<Bar>> bars_;
    CalendarPopup popup_;
    CTimeStrip timeline_;
};

// Returns the argument after the first occurrence of name. If name is absent or is the last
// argument, the result is an empty string.
QString Option(const QStringList& args, const QString& name) {
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

}  // namespace

constexpr const char* kHelp =
    "usage: kestrel-controlsdemo [--archive FOLDER] [--day YYYY-MM-DD]\n"
    "Shows the calendar and timeline controls fed from an archive of recordings (without --archive, a\n"
    "generated one).\n"
    "\n"
    "  --archive FOLDER  the recordings (default: a sample archive generated for the run)\n"
    "  --day YYYY-MM-DD  the day shown (default 2026-12-16)\n"
    "  --help            this text\n"
    "  --version         the version\n";

int main(int argc, char** argv) {
    if (kestrel::AnswerHelpOrVersion(argc, argv, "kestrel-controlsdemo", kHelp)) return 0;
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString programFolder = QString::fromStdString(ModuleFolder());
    QDate day = QDate::fromString(Option(args, "--day"), Qt::ISODate);
    // A missing or unparsable --day falls back to a fixed default day.
    if (!day.isValid()) day = QDate(2026, 12, 16);

    QString archive = Option(args, "--archive");
    // The temporary folder lives until main returns, so the generated archive stays on disk while
    // the event loop runs and is removed afterwards.
    QTemporaryDir generated;
    if (archive.isEmpty()) {
        archive = generated.path();
        std::fprintf(stderr, "generating a sample archive in %s\n", qPrintable(archive));
        // The run asks for 6 channels, 06:00 to 21:00, 2700-second files and 2700-second gaps.
        // Each file starts 5400 seconds after the last, so there are 10 files per channel (06:00,
        // 07:30 … 19:30), with the types S, M, A, D cycled over them.
        const std::vector<std::string> mkrecArguments = {
            "--out",          QFile::encodeName(archive).toStdString(),
            "--channels",     "6",
            "--day",          day.toString(Qt::ISODate).toStdString(),
            "--from",         "06:00:00",
            "--to",           "21:00:00",
            "--file-seconds", "2700",
            "--gap-seconds",  "2700",
            "--size",         "48x32",
            "--fps",          "1",
            "--types",        "S,M,A,D",
            "--quiet"};
        int waitStatus = 0;
        const bool ran = RunProcess(QFile::encodeName(programFolder).toStdString() + "/kestrel-mkrec",
                                    mkrecArguments, true, &waitStatus) != 0;
        // Success needs the generator to have been launched, to have ended normally rather than by
        // a signal, and to have returned exit status 0.
        const bool succeeded = ran && WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
        if (!succeeded) {
            std::fprintf(stderr, "kestrel-mkrec failed\n");
            return 1;
        }
    }

    // The player's start-up order: the timeline control, then the calendar.
    InstallEmbeddedControl(kTimeStripControl);
    InstallEmbeddedControl(kMonthGridControl);

    PpiTable source;
    // Open is tried only when the plug-in library loaded. Either failure ends the program with
    // status 1.
    if (!source.Load("libppiRecordDisk.so") || !source.Open(archive.toUtf8().constData())) {
        std::fprintf(stderr, "the disk plug-in cannot open %s\n", qPrintable(archive));
        return 1;
    }
    // Skin pictures are found relative to the program folder.
    QDir::setCurrent(programFolder);
    SetSkinPath(SkinPathForLanguage());

    DemoWindow window(source, day);
    window.show();
    // The calendar popup is its own top-level window and must be shown separately.
    window.popup().show();
    const QString png = Option(args, "--png");
    if (png.isEmpty()) return app.exec();

    // This processes pending events once, so the freshly shown widgets have been laid out and
    // painted before grab.
    QCoreApplication::processEvents();
    const QImage main = window.grab().toImage();
    const QImage calendar = window.popup().grab().toImage();
    // The saved picture places the main window on the left, a 10-pixel black gap, then the
    // calendar. Its height is that of the taller of the two.
    QImage shot(main.width() + calendar.width() + 10, std::max(main.height(), calendar.height()),
                QImage::Format_RGB32);
    shot.fill(Qt::black);
    QPainter painter(&shot);
    painter.drawImage(0, 0, main);
    painter.drawImage(main.width() + 10, 0, calendar);
    painter.end();
    // The exit status is 1 when the picture cannot be written.
    return shot.save(png) ? 0 : 1;
}
