// The smart search's dialogs: the wait dialog shown while a search runs (Cancel asks whether to stop
// it), the range dialog that asks for the begin and end of a search, and the pane as the search sees it.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTime>
#include <functional>

#include "play_area.h"
#include "smart_search.h"

class QMessageBox;
class QTimeEdit;

namespace kestrel {

inline constexpr int kSearchRangeDialogId = 154;
inline constexpr int kSearchWaitDialogId = 155;
inline constexpr int kSearchBeginPicker = 1067;
inline constexpr int kSearchEndPicker = 1068;
inline constexpr int kSearchCancelButton = 2;
inline constexpr int kSearchAreaQuestion = 48;
inline constexpr int kStopSearchQuestion = 49;
inline constexpr int kSmartSearchCaption = 90;
inline constexpr int kSearchRunningText = 91;

// A Yes/No question with the question icon and No as the default; true for Yes.
bool AskSearchQuestion(QWidget* owner, int stringId);

// "Search running, please wait..." with Cancel; window-modal over its owner while shown, so nothing else
// moves the searched pane meanwhile.
class SearchWaitDialog : public QDialog, public SearchWaitView {
    Q_OBJECT

public:
    explicit SearchWaitDialog(QWidget* owner);
    // Called when Cancel is answered Yes while the dialog is shown.
    void SetStopHandler(std::function<void()> stop) { stop_ = std::move(stop); }

    // SearchWaitView: shown centred on the owner; hiding also closes an open stop question.
    void ShowWait() override;
    void HideWait() override;

public slots:
    void reject() override;  // Cancel and Escape ask whether to stop
    void accept() override {}

private:
    std::function<void()> stop_;
    QPointer<QMessageBox> question_;
};

// Asks for the range: begin and end times of the day, OK or Cancel.
class SearchRangeDialog : public QDialog {
    Q_OBJECT

public:
    SearchRangeDialog(QWidget* owner, QTime begin, QTime end);
    QTime Begin() const;
    QTime End() const;

private:
    QTimeEdit* begin_ = nullptr;
    QTimeEdit* end_ = nullptr;
};

// A PlayArea as the search sees it; installs the search's frame callback as the panes' search hook.
class PlayAreaSearchPane final : public SearchPane {
public:
    explicit PlayAreaSearchPane(PlayArea* pane);
    // The serial read after the seek is the seek's: while the wait dialog is shown nothing else opens,
    // closes or seeks the pane.
    bool SeekTo(const SystemTime& t, uint64_t& serial) override {
        if (pane_->SeekTo(t.year, t.month, t.day, t.hour, t.minute, t.second) == 0) return false;
        serial = pane_->Channel().Serial();
        return true;
    }
    uint64_t PictureSerial() const override { return pane_->Channel().PictureSerial(); }
    void EnableMotionSearch(bool enable) override { pane_->EnableMotionSearch(enable); }
    const void* CallbackUser() const override { return pane_; }

private:
    PlayArea* pane_;
};

}  // namespace kestrel
