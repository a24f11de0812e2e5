// The view commands of the main window: full screen, the zoom back to the whole picture, and the choice
// between pictures in their display shape and pictures stretched to their panes (kept in player.ini).
#include <QSettings>
#include <QStandardPaths>

#include "full_screen_view.h"
#include "player_dialog.h"
#include "record_rules.h"
#include "res_string.h"
#include "timeline_calendar_wrappers.h"

namespace kestrel {
namespace {

QString PlayerSettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/kestrel/player.ini");
}

constexpr auto kStretchKey = "view/stretch_to_pane";

// The names of record types 0..5 (string ids), the legend's title and a bar's hover text.
constexpr int kRecordTypeNames[kRecordTypeCount] = {130, 131, 132, 133, 134, 135};
constexpr int kLegendTitle = 136;
constexpr int kBarTipFormat = 137;  // "%s recording, %s to %s": type, begin, end

QString Str(int id) { return QString::fromStdString(LoadResString(id)); }

QString Clock(int second) {
    return QStringLiteral("%1:%2:%3")
        .arg(second / 3600, 2, 10, QLatin1Char('0'))
        .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(second % 60, 2, 10, QLatin1Char('0'));
}

// Replaces the "%s" directives of `format` with `values`, in order.
QString FillIn(QString format, std::initializer_list<QString> values) {
    qsizetype at = 0;
    for (const QString& value : values) {
        at = format.indexOf(QStringLiteral("%s"), at);
        if (at < 0) break;
        format.replace(at, 2, value);
        at += value.size();
    }
    return format;
}

}  // namespace

void PlayerDialog::CreateDeskView() {
    const QSettings settings(PlayerSettingsPath(), QSettings::IniFormat);
    PlayArea::SetStretchToPane(settings.value(kStretchKey, false).toBool());
    // The play area as dressed from the skin (the skin's folder is no longer the current one here).
    fullScreen_ = std::make_unique<FullScreenView>(this, videoFrame_->geometry());
    CreateShortcuts(fullScreen_.get());  // every key of the window also works full screen
    fullScreen_->onEscape = [this] { OnCommand(kEscapeKey); };
    GiveTimelineLegend();
}

void PlayerDialog::GiveTimelineTips() {
    const SystemTime day = CalendarDay();
    KeyedTable<ChannelRecord>& channels = controller_->Channels();
    for (int i = 0; i < controller_->ChannelCount(); ++i) {
        const ChannelRecord* record = channels.ValueAt(i);
        if (record == nullptr) continue;
        for (ListNode* node = record->FindDayHead(day.year, day.month, day.day); node != nullptr;
             node = ChannelRecord::Next(node)) {
            const RecordItem* item = ChannelRecord::ItemOf(node);
            // Types of 6 and more are drawn as type 0; a type without a picture has no bar.
            const int type = item->recordType < kRecordTypeCount ? static_cast<int>(item->recordType) : 0;
            if (recordTypeImages_[std::size_t(type)].isNull()) continue;
            const int begin = SecondsOfDay(item->begin);
            const int end = DateKey(item->end) > DateKey(item->begin) ? 86399 : SecondsOfDay(item->end);
            if (DateKey(item->end) < DateKey(item->begin)) continue;
            timeline_->SetItemTip(
                i, begin, end,
                FillIn(Str(kBarTipFormat), {Str(kRecordTypeNames[type]), Clock(begin), Clock(end)}));
        }
    }
}

void PlayerDialog::GiveTimelineLegend() {
    if (!timeline_) return;
    QString legend = QStringLiteral("<b>%1</b>").arg(Str(kLegendTitle).toHtmlEscaped());
    for (int type = 0; type < kRecordTypeCount; ++type) {
        const QImage& picture = recordTypeImages_[std::size_t(type)];
        if (picture.isNull()) continue;
        const QColor colour = picture.pixelColor(picture.width() / 2, picture.height() / 2);
        legend +=
            QStringLiteral("<br><span style=\"background-color:%1\">&nbsp;&nbsp;&nbsp;&nbsp;</span>&nbsp;%2")
                .arg(colour.name(), Str(kRecordTypeNames[type]).toHtmlEscaped());
    }
    timeline_->SetLegend(legend);
}

std::vector<QWidget*> PlayerDialog::VideoWidgets() const {
    std::vector<QWidget*> widgets{videoFrame_};
    for (const auto& pane : panes_)
        if (pane->parentWidget() == this) widgets.push_back(pane.get());  // the single view's pane
    return widgets;
}

void PlayerDialog::ReleaseFullScreen() {
    if (fullScreen_ && fullScreen_->Active()) fullScreen_->Release();
}

void PlayerDialog::AdoptFullScreen() {
    if (fullScreen_ && fullScreen_->Active()) fullScreen_->Adopt(VideoWidgets());
}

void PlayerDialog::OnDeskViewCommand(int id) {
    switch (id) {
        case kFullScreen:
            if (!fullScreen_) return;
            if (fullScreen_->Active()) {
                fullScreen_->Leave();
            } else {
                fullScreen_->Enter(VideoWidgets());
            }
            return;
        case kEscapeKey:
            if (fullScreen_ && fullScreen_->Active()) {
                fullScreen_->Leave();
                return;
            }
            [[fallthrough]];
        case kZoomToWhole:
            for (const auto& pane : panes_) pane->ZoomToWhole();
            return;
        case kStretchToPane: {
            const bool stretch = !PlayArea::StretchToPane();
            PlayArea::SetStretchToPane(stretch);
            QSettings settings(PlayerSettingsPath(), QSettings::IniFormat);
            settings.setValue(kStretchKey, stretch);
            return;
        }
        default:
            return;
    }
}

}  // namespace kestrel
