// The export tool's window (dialog 102): search a day's recordings of one or all channels, move them
// into the export list and convert that list into AVI files on a ConversionWorker thread.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "conversion_worker.h"
#include "export_model.h"
#include "ppi.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimeEdit;
class QTreeWidget;

namespace kestrel {
class PpiTable;
}

namespace kestrel::export_tool {

class PreviewWindow;

// Control ids of dialog 102.
enum ControlId {
    kResultList = 1000,
    kExportList = 1001,
    kChannelBox = 1002,
    kToDate = 1003,
    kFromDate = 1004,
    kStartTime = 1005,
    kEndTime = 1006,
    kSearchButton = 1007,
    kMoveToExport = 1008,
    kMoveToResults = 1009,
    kStartConvert = 1010,
    kTotalText = 1011,
    kFinishedText = 1012,
    kConvertingText = 1013,
    kStopConvert = 1014,
    kProgressBar = 1016,
    kConvertingLabel = 1017,
    kFinishedLabel = 1018,
    kFormatBox = 1019,  // the export format beside "Start Convert"
};

// What the dialog asks of the world; the defaults are the real dialogs, statvfs and the desktop.
struct ExportDialogHooks {
    std::function<void(QWidget* owner, const QString& text)> message;
    std::function<bool(QWidget* owner, const QString& text)> askYesNo;  // true for Yes
    // The folder browser titled with string 17; nothing for Cancel.
    std::function<std::optional<QString>(QWidget* owner, const QString& initialFolder)> chooseFolder;
    // Bytes available to the user in the folder's file system; nothing when the query fails.
    std::function<std::optional<std::uint64_t>(const QString& folder)> freeBytes;
    std::function<void(const QString& folder)> openFolder;
    ConverterFunctions converter;
    std::function<std::shared_ptr<WorkerClock>()> clock;
    std::string programFolder;
    // The record source (/lib, /par) and the signing key the evidence package states and uses; an empty
    // key path: the installation's key.
    std::string recordLibrary;
    std::string recordParameter;
    std::string signingKeyPath;

    static ExportDialogHooks Real();
};

// The settings file of the export tool ($XDG_CONFIG_HOME/kestrel/clipexport.ini).
QString ExportSettingsPath();

class ExportDialog : public QDialog {
    Q_OBJECT

public:
    ExportDialog(const PpiTable& table, Day day, ExportDialogHooks hooks, QWidget* parent = nullptr);
    ~ExportDialog() override;

    // The channel list from the plug-in (also called by the constructor).
    void FillChannels();
    void Search();
    void MoveToExport();
    void MoveToResults();
    void SortList(int list, int column);
    void StartConvert();
    void StopConvert();
    // A second start asked this tool to the front, with "yyyymmdd" or nothing.
    void OnFrontRequest(const QString& argument);

    bool Converting() const { return worker_ != nullptr; }
    const std::vector<ExportItem>& Results() const { return results_; }
    const std::vector<ExportItem>& Exports() const { return exports_; }
    // The format the drop-down chooses (remembered in clipexport.ini as ClipExport/Format).
    ExportFormat Format() const;
    QWidget* Control(int id) const;
    // The preview window, created hidden with the dialog and destroyed with it.
    PreviewWindow* Preview() const { return preview_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    class Listener;
    friend class Listener;

    void UpdateButtons();
    void UpdateTotal();
    void Refill(QTreeWidget* list, const std::vector<ExportItem>& items);
    std::vector<ExportItem> TakeSelected(QTreeWidget* list, std::vector<ExportItem>& items);
    void OnProgress(std::uint64_t doneKb);
    void OnFinished(const ConversionSummary& summary);
    void StopAndWait();
    static std::int32_t OnChannel(void* context, std::uint32_t channel, const char* name,
                                  const char* description);

    const PpiTable& table_;
    ExportDialogHooks hooks_;
    std::vector<ExportItem> results_;
    std::vector<ExportItem> exports_;
    bool descending_[2] = {true, true};  // the next order of each list's sort
    bool closing_ = false;
    std::unique_ptr<Listener> listener_;
    std::unique_ptr<ConversionWorker> worker_;

    QComboBox* channels_ = nullptr;
    QDateEdit* from_ = nullptr;
    QDateEdit* to_ = nullptr;
    QTimeEdit* startTime_ = nullptr;
    QTimeEdit* endTime_ = nullptr;
    QPushButton* search_ = nullptr;
    QPushButton* moveToExport_ = nullptr;
    QPushButton* moveToResults_ = nullptr;
    QPushButton* start_ = nullptr;
    QComboBox* format_ = nullptr;
    QPushButton* stop_ = nullptr;
    QTreeWidget* resultList_ = nullptr;
    QTreeWidget* exportList_ = nullptr;
    QLabel* total_ = nullptr;
    QLabel* finished_ = nullptr;
    QLabel* converting_ = nullptr;
    QLabel* finishedLabel_ = nullptr;
    QLabel* convertingLabel_ = nullptr;
    QLabel* evidenceStatus_ = nullptr;
    QProgressBar* progress_ = nullptr;
    PreviewWindow* preview_ = nullptr;
};

}  // namespace kestrel::export_tool
