/*
 * Builds the search's Qt dialogs from resource strings and names each widget by its numeric id.
 * The wait dialog turns Cancel and Escape into a Yes/No stop question and calls the stop handler
 * only on Yes while it is still shown. HideWait answers an open question No, so a search that ends
 * meanwhile is not stopped. PlayAreaSearchPane's constructor installs SmartSearch::FrameCallback
 * as the PlayArea search hook.
 */
#include "search_dialogs.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "res_string.h"

namespace kestrel {
namespace {

QString Text(int id) { return QString::fromStdString(LoadResString(id)); }

}  // namespace

bool AskSearchQuestion(QWidget* owner, int stringId) {
    QMessageBox box(QMessageBox::Question, Text(kSmartSearchCaption), Text(stringId),
                    QMessageBox::Yes | QMessageBox::No, owner);
    // The string id doubles as the object name, so the box can be found by it.
    box.setObjectName(QString::number(stringId));
    box.setDefaultButton(QMessageBox::No);
    // exec blocks in a nested event loop; closing the box any way other than Yes returns false.
    return box.exec() == QMessageBox::Yes;
}

SearchWaitDialog::SearchWaitDialog(QWidget* owner) : QDialog(owner) {
    setObjectName(QString::number(kSearchWaitDialogId));
    setWindowTitle(Text(kSmartSearchCaption));
    // Window-modal: input to the owner window is blocked while the dialog is shown.
    setWindowModality(Qt::WindowModal);
    auto* text = new QLabel(Text(kSearchRunningText), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttons->setCenterButtons(true);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QString::number(kSearchCancelButton));
    // Cancel goes through the overridden reject, which asks before stopping.
    connect(buttons, &QDialogButtonBox::rejected, this, &SearchWaitDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(buttons);
    hide();
}

void SearchWaitDialog::ShowWait() {
    adjustSize();
    // Centres the dialog by moving its rect's centre onto the centre of the owner's geometry.
    if (QWidget* owner = parentWidget()) move(owner->geometry().center() - rect().center());
    show();
    raise();
    activateWindow();
}

void SearchWaitDialog::HideWait() {
    // Ending the open question with No makes exec in reject return No, so no stop follows.
    if (question_) question_->done(QMessageBox::No);
    hide();
}

void SearchWaitDialog::reject() {
    // Ignored while hidden or while a question is already open, so a second Escape does not stack
    // questions.
    if (!isVisible() || question_) return;
    QMessageBox box(QMessageBox::Question, Text(kSmartSearchCaption), Text(kStopSearchQuestion),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QString::number(kStopSearchQuestion));
    box.setDefaultButton(QMessageBox::No);
    // The QPointer is cleared automatically if the box goes away, and is reset once exec returns.
    question_ = &box;
    const int answer = box.exec();
    question_ = nullptr;
    // The search may have ended while the question was open; then there is nothing to stop.
    if (answer == QMessageBox::Yes && isVisible() && stop_) stop_();
}

SearchRangeDialog::SearchRangeDialog(QWidget* owner, QTime begin, QTime end) : QDialog(owner) {
    setObjectName(QString::number(kSearchRangeDialogId));
    setWindowTitle(Text(kSmartSearchCaption));
    begin_ = new QTimeEdit(begin, this);
    begin_->setObjectName(QString::number(kSearchBeginPicker));
    end_ = new QTimeEdit(end, this);
    end_->setObjectName(QString::number(kSearchEndPicker));
    // Both pickers show hours, minutes and seconds in 24-hour form.
    for (QTimeEdit* picker : {begin_, end_}) picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* pickers = new QHBoxLayout;
    pickers->addWidget(begin_);
    pickers->addWidget(new QLabel(QStringLiteral("----"), this));
    pickers->addWidget(end_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(pickers);
    layout->addWidget(buttons);
}

QTime SearchRangeDialog::Begin() const { return begin_->time(); }
QTime SearchRangeDialog::End() const { return end_->time(); }

PlayAreaSearchPane::PlayAreaSearchPane(PlayArea* pane) : pane_(pane) {
    // The callback is set on PlayArea itself rather than on this pane, and each new
    // PlayAreaSearchPane sets it again.
    PlayArea::SetSearchCallback(&SmartSearch::FrameCallback);
}

}  // namespace kestrel
