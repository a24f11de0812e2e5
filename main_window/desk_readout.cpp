/*
 * Keeps three skin-placed labels (the day, the picture time and the frame) in step with two
 * callbacks the owner supplies. The constructor creates the labels hidden and wires the timer.
 * Dress reads the skin, shows the labels that have an area and starts the timer. Each timer tick
 * or direct call runs Refresh, which formats the callbacks' current values through the free Format
 * functions. The language is read only in Dress, so a change of language shows after the next
 * Dress.
 */
#include "desk_readout.h"

#include <QLocale>
#include <QMouseEvent>

#include "control_table.h"
#include "skin_font.h"
#include "skin_profile.h"

namespace kestrel {
namespace {

// String ids: "Frame %d" and the time read-out's tooltip.
constexpr int kFrameText = 114;
constexpr int kTimeTooltip = 115;

// Skin colours hold red in the lowest byte, then green, then blue: 0x00FF8000 gives red 0, green
// 0x80, blue 0xFF; the top byte is dropped.
QColor ColorOfSkin(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

// Places a read-out from its prefix's keys; false (and hidden) when the skin gives it no area.
bool DressLabel(QLabel* label, int id) {
    const QString prefix = QString::fromLatin1(FindControl(id)->prefix);
    const QRect area(ReadSkinInt(prefix + QStringLiteral("_x")), ReadSkinInt(prefix + QStringLiteral("_y")),
                     ReadSkinInt(prefix + QStringLiteral("_cx")),
                     ReadSkinInt(prefix + QStringLiteral("_cy")));
    // A skin that gives the prefix no size makes the area empty, so the label stays hidden and is
    // not dressed.
    if (area.width() <= 0 || area.height() <= 0) {
        label->hide();
        return false;
    }
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, ColorOfSkin(ReadSkinInt(prefix + QStringLiteral("_back_color"))));
    palette.setColor(QPalette::WindowText, ColorOfSkin(ReadSkinInt(prefix + QStringLiteral("_text_color"))));
    label->setPalette(palette);
    label->setFont(MakeSkinFont(CutToCharacters(ReadSkinString(prefix + QStringLiteral("_font_name")), 31),
                                ReadSkinInt(prefix + QStringLiteral("_font_height")),
                                ReadSkinInt(prefix + QStringLiteral("_font_width")),
                                ReadSkinInt(prefix + QStringLiteral("_font_weight"))));
    label->setGeometry(area);
    label->show();
    return true;
}

}  // namespace

QString FormatDeskDay(const QDate& day, Language language) {
    // An invalid date, such as a default QDate from the day callback, shows as an empty label.
    if (!day.isValid()) return QString();
    switch (language) {
        case Language::Chs:
            return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China)
                .toString(day, QStringLiteral("yyyy年M月d日 dddd"));
        case Language::Cht:
            return QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan)
                .toString(day, QStringLiteral("yyyy年M月d日 dddd"));
        case Language::Eng:
            break;
    }
    // The date in ISO order: never read the wrong way round, whatever the reader's habit.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(day, QStringLiteral("ddd yyyy-MM-dd"));
}

QString FormatPictureTime(const std::optional<PictureClock>& clock) {
    // Fields out of range count as no picture: hour 24 shows dashes, while 9:05:03 is padded to
    // 09:05:03.
    if (!clock || clock->time.hour > 23 || clock->time.minute > 59 || clock->time.second > 59)
        return QStringLiteral("--:--:--");
    return QStringLiteral("%1:%2:%3")
        .arg(clock->time.hour, 2, 10, QLatin1Char('0'))
        .arg(clock->time.minute, 2, 10, QLatin1Char('0'))
        .arg(clock->time.second, 2, 10, QLatin1Char('0'));
}

QString FormatPictureFrame(const std::optional<PictureClock>& clock, Language language) {
    if (!clock || clock->frame < 0) return QString();
    QString text = QString::fromStdString(LoadResString(kFrameText, language));
    // Every %d in the resource text takes the frame number; a text without %d shows no number.
    return text.replace(QStringLiteral("%d"), QString::number(clock->frame));
}

void ClickableReadOut::mousePressEvent(QMouseEvent* event) {
    // Only a left click with a handler is consumed; anything else reaches QLabel as usual.
    if (event->button() == Qt::LeftButton && onClicked) {
        event->accept();
        onClicked();
        return;
    }
    QLabel::mousePressEvent(event);
}

DeskReadOut::DeskReadOut(QWidget* window, std::function<QDate()> day,
                         std::function<std::optional<PictureClock>()> clock, std::function<void()> open)
    : dayOf_(std::move(day)), clockOf_(std::move(clock)) {
    auto make = [window](QLabel* label, int id) {
        label->setObjectName(QString::number(id));
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        label->hide();
        return label;
    };
    // Each label is named by its control id in decimal and stays hidden until Dress finds it an
    // area.
    day_ = make(new QLabel(window), kDayReadOut);
    time_ = static_cast<ClickableReadOut*>(make(new ClickableReadOut(window), kPictureTimeReadOut));
    frame_ = make(new QLabel(window), kFrameReadOut);
    time_->onClicked = std::move(open);
    time_->setCursor(Qt::PointingHandCursor);
    // The timer is not started here; with window as the context, the connection ends when the
    // window is destroyed.
    QObject::connect(&timer_, &QTimer::timeout, window, [this] { Refresh(); });
}

void DeskReadOut::Dress() {
    language_ = CurrentLanguage();
    // The day is dressed first into a variable so that || cannot skip either call; the timer runs
    // when the day or the time is shown, whatever the frame label does.
    const bool shown = DressLabel(day_, kDayReadOut);
    if (DressLabel(time_, kPictureTimeReadOut) || shown) {
        time_->setToolTip(QString::fromStdString(LoadResString(kTimeTooltip)));
        timer_.start(kRefreshMs);
    }
    DressLabel(frame_, kFrameReadOut);
    // Fills the texts at once instead of waiting for the first tick.
    Refresh();
}

void DeskReadOut::Refresh() {
    // One clock sample feeds both time and frame, so they always come from the same moment.
    const std::optional<PictureClock> clock = clockOf_();
    auto set = [](QLabel* label, const QString& text) {
        // Setting only changed text spares a relayout and repaint on every tick when nothing
        // moved.
        if (label->text() != text) label->setText(text);
    };
    set(day_, FormatDeskDay(dayOf_(), language_));
    set(time_, FormatPictureTime(clock));
    set(frame_, FormatPictureFrame(clock, language_));
}

}  // namespace kestrel
