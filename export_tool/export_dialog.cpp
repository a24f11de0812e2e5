/*
 * Builds and drives the export window. results_ and exports_ hold the rows, and each list widget
 * is rebuilt from its vector through Refill, so a row's index is its vector index. Search fills
 * results_ from the plug-in's day records, the move buttons shift selected rows between the two
 * vectors, and StartConvert hands exports_ to a ConversionWorker thread. The worker reports
 * through Listener, whose calls are queued onto the dialog's thread; OnFinished joins and drops
 * the worker, and Converting() is just whether a worker exists, which UpdateButtons uses to lock
 * the controls. Closing or rejecting stops and joins any worker first.
 */
#include "export_dialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "export_evidence.h"
#include "export_search.h"
#include "folder_browser.h"
#include "format_writers.h"
#include "ppi_table.h"
#include "preview_window.h"
#include "record_rules.h"
#include "res_string.h"
#include "utilities.h"
#include "window_evidence.h"

namespace kestrel::export_tool {
namespace {

// The window's own texts: the dialog template's labels in the three languages.
enum class Text {
    // The enumerators index kRows by value, so their order must match the rows there.
    Caption,
    ChannelSelect,
    From,
    To,
    Search,
    StartConvert,
    StopConvert,
    TotalSize,
    Finished,
    Converting
};

QString DialogText(Text text) {
    struct Row {
        const char* eng;
        const char* chs;
        const char* cht;
    };
    static constexpr Row kRows[] = {
        {"Export Recordings to AVI", "录像导出为AVI", "錄影匯出為AVI"},
        {"Channel Select", "通道选择", "通道選擇"},
        {"From", "从", "從"},
        {"To", "到", "到"},
        {"Search", "搜索", "搜尋"},
        {"Start Convert", "开始转换", "開始轉換"},
        {"Stop Convert", "停止转换", "停止轉換"},
        {"File Total Size", "文件总大小", "檔案總大小"},
        {"Finished", "已完成", "已完成"},
        {"Converting...", "正在转换...", "正在轉換..."},
    };
    const Row& row = kRows[static_cast<int>(text)];
    // Any language other than the two Chinese tables gets the English text.
    switch (CurrentLanguage()) {
        case Language::Chs:
            return QString::fromUtf8(row.chs);
        case Language::Cht:
            return QString::fromUtf8(row.cht);
        default:
            return QString::fromUtf8(row.eng);
    }
}

QString Str(int id) { return QString::fromStdString(LoadResString(id)); }

// Maps each reason to a string id for the incomplete-files message; any reason not listed uses 32.
int IncompleteReasonId(Incomplete reason) {
    switch (reason) {
        case Incomplete::NotStarted:
            return 31;
        case Incomplete::Stopped:
            return 33;
        case Incomplete::TooLarge:
            return 34;
        case Incomplete::NoTrailer:
            return 35;
        default:
            return 32;
    }
}

// Both lists share this setup: four columns in Refill's order (channel, start, type, size),
// multi-row selection for the move buttons, and the object name that Control finds.
QTreeWidget* MakeList(QWidget* parent, int id) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QStringLiteral("id%1").arg(id));
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setAllColumnsShowFocus(true);
    list->setHeaderLabels({Str(4), Str(1), Str(2), Str(3)});
    list->header()->setSectionsMovable(true);
    list->header()->setSectionsClickable(true);
    list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const int widths[] = {48, 160, 64, 80};
    for (int i = 0; i < 4; ++i) list->setColumnWidth(i, widths[i]);
    return list;
}

// Names the widget "id" plus its id, e.g. kChannelBox gives "id1002", so Control(kChannelBox) can
// find it.
template <typename W>
W* Tagged(W* widget, int id) {
    widget->setObjectName(QStringLiteral("id%1").arg(id));
    return widget;
}

}  // namespace

ConverterFunctions ConverterFunctions::Library() {
    return {[](const std::string& source, const std::string& destination) {
                return mp4toaviOpen(source.c_str(), destination.c_str(), 0, 0, 0);
            },
            [](Mp4ToAviStatus* status) { mp4toaviClose(status); }};
}

QString ExportSettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/kestrel/clipexport.ini");
}

// The working hooks: message boxes titled with the caption, the folder browser, statvfs, the
// desktop's folder opener and the converter library.
ExportDialogHooks ExportDialogHooks::Real() {
    ExportDialogHooks hooks;
    hooks.message = [](QWidget* owner, const QString& text) {
        QMessageBox::information(owner, DialogText(Text::Caption), text);
    };
    hooks.askYesNo = [](QWidget* owner, const QString& text) {
        return QMessageBox::question(owner, DialogText(Text::Caption), text,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    hooks.chooseFolder = [](QWidget* owner, const QString& initial) -> std::optional<QString> {
        FolderBrowser browser(initial, owner, Str(17));
        // Any DoModal result other than 1 counts as Cancel.
        if (browser.DoModal() != 1) return std::nullopt;
        return browser.GetResult();
    };
    hooks.freeBytes = [](const QString& folder) -> std::optional<std::uint64_t> {
        // The folder goes through QFile::encodeName so statvfs gets the path in the local
        // file-system encoding.
        return StatvfsFreeBytes(QFile::encodeName(folder).toStdString());
    };
    hooks.openFolder = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    hooks.converter = ConverterFunctions::Library();
    // A new clock for each call, so each worker gets its own.
    hooks.clock = [] { return std::make_shared<SteadyWorkerClock>(); };
    hooks.programFolder = ModuleFolder();
    return hooks;
}

// Turns the worker's reports into queued calls on the dialog's thread; a dialog gone by then drops them.
class ExportDialog::Listener : public ConversionListener {
public:
    explicit Listener(ExportDialog* dialog) : dialog_(dialog) {}
    // Runs on the worker thread: only the name is converted here, and the label is set inside the
    // queued lambda on the dialog's thread.
    void OnFile(const std::string& fileName) override {
        QMetaObject::invokeMethod(
            dialog_,
            [d = dialog_, name = QString::fromStdString(fileName)] { d->converting_->setText(name); },
            Qt::QueuedConnection);
    }
    void OnProgress(std::uint64_t doneKb) override {
        QMetaObject::invokeMethod(
            dialog_, [d = dialog_, doneKb] { d->OnProgress(doneKb); }, Qt::QueuedConnection);
    }
    void OnFinished(const ConversionSummary& summary) override {
        // The summary is copied into the lambda, so the queued call does not depend on the
        // worker's copy.
        QMetaObject::invokeMethod(
            dialog_, [d = dialog_, summary] { d->OnFinished(summary); }, Qt::QueuedConnection);
    }

private:
    ExportDialog* dialog_;
};

ExportDialog::ExportDialog(const PpiTable& table, Day day, ExportDialogHooks hooks, QWidget* parent)
    : QDialog(parent), table_(table), hooks_(std::move(hooks)), listener_(std::make_unique<Listener>(this)) {
    setObjectName(QStringLiteral("id102"));
    setWindowTitle(DialogText(Text::Caption));
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);

    channels_ = Tagged(new QComboBox(this), kChannelBox);
    from_ = Tagged(new QDateEdit(this), kFromDate);
    to_ = Tagged(new QDateEdit(this), kToDate);
    for (QDateEdit* date : {from_, to_}) {
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setCalendarPopup(true);
    }
    // to_ only mirrors from_ through the dateChanged connection below; Search reads from_ alone,
    // so a search covers one day.
    to_->setEnabled(false);
    startTime_ = Tagged(new QTimeEdit(QTime(0, 0, 0), this), kStartTime);
    // The default range is the whole day, 00:00:00 to 23:59:59.
    endTime_ = Tagged(new QTimeEdit(QTime(23, 59, 59), this), kEndTime);
    for (QTimeEdit* time : {startTime_, endTime_}) time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    search_ = Tagged(new QPushButton(DialogText(Text::Search), this), kSearchButton);
    // Return triggers Search; the other buttons drop auto-default below so they do not take Return
    // from it.
    search_->setDefault(true);
    search_->setAutoDefault(true);
    resultList_ = MakeList(this, kResultList);
    exportList_ = MakeList(this, kExportList);
    moveToExport_ = Tagged(new QPushButton(QStringLiteral("==>"), this), kMoveToExport);
    moveToResults_ = Tagged(new QPushButton(QStringLiteral("<=="), this), kMoveToResults);
    start_ = Tagged(new QPushButton(DialogText(Text::StartConvert), this), kStartConvert);
    stop_ = Tagged(new QPushButton(DialogText(Text::StopConvert), this), kStopConvert);
    format_ = Tagged(new QComboBox(this), kFormatBox);
    format_->setToolTip(Str(70));
    format_->setAccessibleName(Str(70));
    // Each item's text is string 71 plus the format's enum value, and its data is the format's
    // name, which is what the settings file stores.
    for (ExportFormat format : {ExportFormat::Avi, ExportFormat::Native, ExportFormat::Mp4})
        format_->addItem(Str(71 + static_cast<int>(format)), QString::fromLatin1(FormatName(format)));
    {
        // Read before currentIndexChanged is connected, so restoring the choice does not write it
        // back; a missing or unknown name gives -1 and falls back to the first item, Avi.
        const QSettings settings(ExportSettingsPath(), QSettings::IniFormat);
        const int remembered =
            format_->findData(settings.value(QStringLiteral("ClipExport/Format")).toString());
        format_->setCurrentIndex(remembered >= 0 ? remembered : 0);
    }
    total_ = Tagged(new QLabel(this), kTotalText);
    finished_ = Tagged(new QLabel(this), kFinishedText);
    converting_ = Tagged(new QLabel(this), kConvertingText);
    finishedLabel_ = Tagged(new QLabel(DialogText(Text::Finished), this), kFinishedLabel);
    convertingLabel_ = Tagged(new QLabel(DialogText(Text::Converting), this), kConvertingLabel);
    progress_ = Tagged(new QProgressBar(this), kProgressBar);
    evidenceStatus_ = new QLabel(this);  // the status line of the last export's evidence package
    evidenceStatus_->setObjectName(QStringLiteral("evidenceStatus"));
    evidenceStatus_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QPushButton* button : {moveToExport_, moveToResults_, start_, stop_}) button->setAutoDefault(false);
    // Keys for the work without a mouse: Ctrl+Right / Ctrl+Left move rows, Ctrl+Return starts.
    moveToExport_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Right));
    moveToResults_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Left));
    start_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(DialogText(Text::ChannelSelect), this));
    top->addWidget(channels_, 1);
    top->addWidget(new QLabel(DialogText(Text::From), this));
    top->addWidget(from_);
    top->addWidget(startTime_);
    top->addWidget(new QLabel(DialogText(Text::To), this));
    top->addWidget(to_);
    top->addWidget(endTime_);
    top->addWidget(search_);
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(moveToExport_);
    middle->addWidget(moveToResults_);
    middle->addStretch();
    auto* lists = new QHBoxLayout;
    lists->addWidget(resultList_, 1);
    lists->addLayout(middle);
    lists->addWidget(exportList_, 1);
    auto* bottom = new QGridLayout;
    bottom->addWidget(new QLabel(DialogText(Text::TotalSize), this), 0, 0);
    bottom->addWidget(total_, 0, 1);
    bottom->addWidget(finishedLabel_, 1, 0);
    bottom->addWidget(finished_, 1, 1);
    bottom->addWidget(convertingLabel_, 2, 0);
    bottom->addWidget(converting_, 2, 1);
    bottom->addWidget(progress_, 3, 0, 1, 2);
    bottom->addWidget(evidenceStatus_, 4, 0, 1, 3);
    bottom->addWidget(start_, 0, 2);
    bottom->addWidget(format_, 0, 3);
    bottom->addWidget(stop_, 1, 2);
    bottom->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(lists, 1);
    layout->addLayout(bottom);
    resize(900, 480);

    connect(search_, &QPushButton::clicked, this, &ExportDialog::Search);
    connect(moveToExport_, &QPushButton::clicked, this, &ExportDialog::MoveToExport);
    connect(moveToResults_, &QPushButton::clicked, this, &ExportDialog::MoveToResults);
    connect(start_, &QPushButton::clicked, this, &ExportDialog::StartConvert);
    connect(stop_, &QPushButton::clicked, this, &ExportDialog::StopConvert);
    // Each change of format is written and synced at once.
    connect(format_, &QComboBox::currentIndexChanged, this, [this] {
        QSettings settings(ExportSettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("ClipExport/Format"), QString::fromLatin1(FormatName(Format())));
        settings.sync();
    });
    connect(from_, &QDateEdit::dateChanged, to_, &QDateEdit::setDate);
    for (QTreeWidget* list : {resultList_, exportList_}) {
        connect(list, &QTreeWidget::itemSelectionChanged, this, &ExportDialog::UpdateButtons);
        // Header clicks sort the model vector through SortList rather than the widget, keeping
        // rows and vector indexes in step.
        connect(list->header(), &QHeaderView::sectionClicked, this, [this, list](int column) {
            SortList(list == resultList_ ? kResultList : kExportList, column);
        });
        // A double-click plays the row's recording in the preview window.
        connect(list, &QTreeWidget::itemDoubleClicked, this, [this, list](QTreeWidgetItem* item) {
            // Row i is items[i] because Refill adds rows in vector order; the bounds check covers
            // a row index of -1 or past the vector.
            const auto& items = list == resultList_ ? results_ : exports_;
            const int row = list->indexOfTopLevelItem(item);
            if (row >= 0 && static_cast<std::size_t>(row) < items.size())
                preview_->OpenRecording(QString::fromStdString(items[static_cast<std::size_t>(row)].path));
        });
    }
    // Created after the connects; the double-click lambda reads preview_ only when it runs.
    preview_ = new PreviewWindow(this);

    // FillChannels runs after the connects and also enables or disables Search; setting from_ then
    // moves to_ through the dateChanged connection.
    FillChannels();
    from_->setDate(QDate(day.year, day.month, day.day));
    to_->setDate(from_->date());
    UpdateTotal();
    UpdateButtons();
}

ExportDialog::~ExportDialog() { StopAndWait(); }

QWidget* ExportDialog::Control(int id) const { return findChild<QWidget*>(QStringLiteral("id%1").arg(id)); }

// Called by the plug-in's channel enumeration once per channel with this dialog as context. The
// channels already in the box are passed to KeepChannelNumber, which decides whether this one is
// added; numbers above INT32_MAX are skipped because item data holds an int. Each path returns 1.
std::int32_t ExportDialog::OnChannel(void* context, std::uint32_t channel, const char* name,
                                     const char* description) {
    auto* dialog = static_cast<ExportDialog*>(context);
    // The channels the player keeps (record_rules.h), their texts cut to the display length.
    std::vector<std::uint32_t> kept;
    for (int i = 0; i < dialog->channels_->count(); ++i)
        kept.push_back(static_cast<std::uint32_t>(dialog->channels_->itemData(i).toInt()));
    if (channel > INT32_MAX || !KeepChannelNumber(channel, kept.data(), kept.size())) return 1;
    const ChannelEntry entry = MakeChannelEntry(channel, name, description);
    dialog->channels_->addItem(
        QString::fromStdString(ChannelText(channel, entry.buttonText, entry.tooltipText)),
        static_cast<int>(channel));
    // The first channel added becomes the current one.
    if (dialog->channels_->currentIndex() < 0) dialog->channels_->setCurrentIndex(0);
    return 1;
}

// After the plug-in's channels an extra entry with data -1 is added, which Search expands to every
// channel; with no channels Search stays disabled.
void ExportDialog::FillChannels() {
    channels_->clear();
    table_.EnumChannel(&ExportDialog::OnChannel, this);
    if (channels_->count() > 0) {
        channels_->addItem(Str(10), -1);
        search_->setEnabled(true);
    } else {
        search_->setEnabled(false);
    }
}

void ExportDialog::Search() {
    if (channels_->currentIndex() < 0) {
        hooks_.message(this, Str(11));
        channels_->setFocus();
        return;
    }
    // The old results are cleared and shown empty before the new search runs.
    results_.clear();
    Refill(resultList_, results_);
    UpdateButtons();

    const QDate day = from_->date();
    SearchRequest request;
    request.day = {day.year(), day.month(), day.day()};
    // Seconds since midnight, e.g. 01:30:15 gives 5415.
    request.startSecond = startTime_->time().msecsSinceStartOfDay() / 1000;
    request.endSecond = endTime_->time().msecsSinceStartOfDay() / 1000;
    const int selected = channels_->currentData().toInt();
    // -1 is the entry added by FillChannels: every other entry's channel is searched, in box
    // order.
    if (selected != -1) {
        request.channels.push_back(selected);
    } else {
        for (int i = 0; i < channels_->count(); ++i)
            if (channels_->itemData(i).toInt() != -1)
                request.channels.push_back(channels_->itemData(i).toInt());
    }
    SearchSource source;
    source.enumDayRecord = [this](std::int32_t channel, const Day& on, PpiDayRecordCallback callback,
                                  void* context) {
        // The table takes year, month and day as 16-bit values.
        return table_.EnumDayRecord(channel, static_cast<std::uint16_t>(on.year),
                                    static_cast<std::uint16_t>(on.month), static_cast<std::uint16_t>(on.day),
                                    callback, context);
    };
    source.fileSize = [](const std::string& path) { return FileSize(path); };
    SearchResult search = SearchRecordings(request, source);
    results_ = std::move(search.items);
    Refill(resultList_, results_);
    UpdateButtons();
    if (!results_.empty()) resultList_->setFocus();  // ready for Ctrl+A and Ctrl+Right
    // full means the result stopped at kMaxResultRows; that number replaces "%d" in the message.
    if (search.full)
        hooks_.message(this, Str(16).replace(QStringLiteral("%d"), QString::number(kMaxResultRows)));
}

// Rebuilds the list from scratch in vector order, so row i shows items[i]. The channel is
// right-aligned to width 2, e.g. 5 becomes " 5".
void ExportDialog::Refill(QTreeWidget* list, const std::vector<ExportItem>& items) {
    list->clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(items.size()));
    for (const ExportItem& item : items) {
        char channel[16];
        std::snprintf(channel, sizeof channel, "%2d", item.channel);
        rows.append(new QTreeWidgetItem(
            QStringList{QString::fromLatin1(channel), QString::fromStdString(FormatStart(item.start)),
                        Str(TypeNameId(item.type)), QString::fromStdString(FormatSize(item.sizeKb, "K"))}));
    }
    list->addTopLevelItems(rows);
}

// Removes the selected rows' items from the vector and returns them, both parts keeping their
// order: with items A, B, C, D and rows 1 and 3 selected, B and D are returned and A and C stay.
// The widget is not refilled here; callers do that.
std::vector<ExportItem> ExportDialog::TakeSelected(QTreeWidget* list, std::vector<ExportItem>& items) {
    std::set<int> selected;
    for (QTreeWidgetItem* row : list->selectedItems()) selected.insert(list->indexOfTopLevelItem(row));
    std::vector<ExportItem> taken;
    std::vector<ExportItem> kept;
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
        (selected.count(i) ? taken : kept).push_back(std::move(items[static_cast<std::size_t>(i)]));
    items = std::move(kept);
    return taken;
}

void ExportDialog::MoveToExport() {
    // The lists stay fixed while a worker runs.
    if (Converting()) return;
    // After MoveItems both lists are rebuilt and the total recomputed from exports_.
    MoveItems(TakeSelected(resultList_, results_), exports_);
    Refill(resultList_, results_);
    Refill(exportList_, exports_);
    UpdateTotal();
    UpdateButtons();
}

void ExportDialog::MoveToResults() {
    if (Converting()) return;
    MoveItems(TakeSelected(exportList_, exports_), results_);
    Refill(resultList_, results_);
    Refill(exportList_, exports_);
    UpdateTotal();
    UpdateButtons();
}

// Each list keeps its own direction in descending_, flipped after each sort: both start true, so
// the first click sorts descending and the next ascending, whatever the column. The result list
// can still be sorted while converting.
void ExportDialog::SortList(int list, int column) {
    const bool results = list == kResultList;
    if (!results && Converting()) return;  // the worker has its copy, but the list stays as it was started
    bool& descending = descending_[results ? 0 : 1];
    SortItems(results ? results_ : exports_, column, descending);
    descending = !descending;
    Refill(results ? resultList_ : exportList_, results ? results_ : exports_);
    UpdateButtons();
}

void ExportDialog::UpdateTotal() {
    // FormatSize takes 32 bits, so totals above 0xFFFFFFFF KB show as that value.
    total_->setText(QString::fromStdString(FormatSize(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(TotalKb(exports_), 0xFFFFFFFFu)), "KB")));
}

// All enabling follows from Converting() and the current selections; when idle, the progress texts
// and bar are reset.
void ExportDialog::UpdateButtons() {
    const bool converting = Converting();
    moveToResults_->setEnabled(!converting && !exportList_->selectedItems().isEmpty());
    moveToExport_->setEnabled(!converting && !resultList_->selectedItems().isEmpty());
    start_->setEnabled(!converting && !exports_.empty());
    stop_->setEnabled(converting);
    format_->setEnabled(!converting);
    exportList_->setEnabled(!converting);
    finishedLabel_->setEnabled(converting);
    convertingLabel_->setEnabled(converting);
    if (!converting) {
        finished_->clear();
        converting_->clear();
        progress_->setValue(0);
    }
}

void ExportDialog::StartConvert() {
    if (Converting() || exports_.empty()) return;
    const std::uint64_t totalKb = TotalKb(exports_);
    QSettings settings(ExportSettingsPath(), QSettings::IniFormat);
    QString folder;
    // Loops until a folder is usable: Cancel ends without converting; an unknown free space shows
    // a message and asks again; enough space leaves the loop; any other result asks a question
    // where No ends and Yes offers the browser again. The folder is remembered in
    // ClipExport/AviPath before the space check.
    for (;;) {
        const std::optional<QString> chosen =
            hooks_.chooseFolder(this, settings.value(QStringLiteral("ClipExport/AviPath")).toString());
        if (!chosen) return;
        folder = *chosen;
        settings.setValue(QStringLiteral("ClipExport/AviPath"), folder);
        settings.sync();
        const SpaceCheck space = CheckFreeSpace(
            folder.toStdString(), totalKb,
            [this](const std::string& path) { return hooks_.freeBytes(QString::fromStdString(path)); });
        if (space == SpaceCheck::Unknown) {
            hooks_.message(this, Str(19));
            continue;
        }
        if (space == SpaceCheck::Enough) break;
        if (!hooks_.askYesNo(this, Str(18))) return;
    }
    // QProgressBar takes int, so the range in KB is clamped to INT32_MAX; OnProgress clamps the
    // same way.
    progress_->setRange(0, static_cast<int>(std::min<std::uint64_t>(totalKb, INT32_MAX)));
    progress_->setValue(0);
    evidenceStatus_->clear();
    worker_ = std::make_unique<ConversionWorker>(exports_, folder.toStdString(), hooks_.programFolder,
                                                 hooks_.converter, hooks_.clock(), *listener_);
    // The window's list is exported whole: an MP4 holds its recording from begin to end.
    worker_->SetFormat(FormatWriterFor(Format(), evidence::Span{}, SourceChannels(table_)));
    worker_->SetFinishStep(WindowPackageStep(table_, exports_, hooks_.recordLibrary, hooks_.recordParameter,
                                             hooks_.signingKeyPath));
    // worker_ is already set, so UpdateButtons locks the controls before the thread starts.
    UpdateButtons();
    worker_->Start();
}

ExportFormat ExportDialog::Format() const {
    // A stored name ParseFormat does not know falls back to Avi.
    return ParseFormat(format_->currentData().toString().toStdString()).value_or(ExportFormat::Avi);
}

void ExportDialog::StopConvert() {
    // Only asks the worker to stop; the dialog's state changes when its OnFinished report arrives.
    if (worker_) worker_->RequestStop();
}

void ExportDialog::OnProgress(std::uint64_t doneKb) {
    // A report queued before the worker was dropped is ignored.
    if (!Converting()) return;
    progress_->setValue(static_cast<int>(std::min<std::uint64_t>(doneKb, INT32_MAX)));
    finished_->setText(QString::fromStdString(
        FormatSize(static_cast<std::uint32_t>(std::min<std::uint64_t>(doneKb, 0xFFFFFFFFu)), "KB")));
}

void ExportDialog::OnFinished(const ConversionSummary& summary) {
    // Ignored when StopAndWait already joined and dropped the worker. Join before reset waits for
    // the thread to end, and UpdateButtons then unlocks the controls.
    if (!worker_) return;
    worker_->Join();
    worker_.reset();
    UpdateButtons();
    // While closing, no status, folder or message is shown.
    if (closing_) return;
    evidenceStatus_->setText(PackageStatusText(summary.package));
    hooks_.openFolder(QString::fromStdString(summary.folder));
    if (!summary.incomplete.empty()) {
        QString text = Str(30);
        // One line per incomplete file, "name: reason", under string 30.
        for (const IncompleteFile& file : summary.incomplete)
            text += QStringLiteral("\n%1: %2")
                        .arg(QString::fromStdString(file.name), Str(IncompleteReasonId(file.reason)));
        hooks_.message(this, text);
    }
}

void ExportDialog::StopAndWait() {
    // Called from the destructor, closeEvent and reject; a second call finds no worker and only
    // keeps closing_ set.
    closing_ = true;
    if (worker_) {
        worker_->RequestStop();
        worker_->Join();  // the file in hand is closed and watermarked
        worker_.reset();
    }
}

void ExportDialog::closeEvent(QCloseEvent* event) {
    // Both the close event and reject (Escape) stop the worker and empty the model vectors before
    // the dialog closes.
    StopAndWait();
    results_.clear();
    exports_.clear();
    QDialog::closeEvent(event);
}

void ExportDialog::reject() {
    StopAndWait();
    results_.clear();
    exports_.clear();
    QDialog::reject();
}

void ExportDialog::OnFrontRequest(const QString& argument) {
    // Ignored while converting or when the argument does not parse as a day; otherwise both dates
    // move to it and no search runs.
    if (Converting()) return;
    const std::optional<Day> day = ParseDay(argument.trimmed().toStdString());
    if (!day) return;
    from_->setDate(QDate(day->year, day->month, day->day));
    to_->setDate(from_->date());
}

}  // namespace kestrel::export_tool
