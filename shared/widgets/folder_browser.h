// A modal dialog for choosing a folder: a tree of the file system's folders, the prompt
// "Current path:" and a status line with the selected path, shortened.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QDialogButtonBox;
class QFileSystemModel;
class QLabel;
class QModelIndex;
class QTreeView;

namespace kestrel {

// The status line's form of a path: more than 35 characters become the first 35 followed by "...".
QString ShortenStatusText(const QString& path);

class FolderBrowser : public QDialog {
    Q_OBJECT

public:
    // No title gives "Browse Folder"; an empty title gives a window without a title.
    explicit FolderBrowser(const QString& initialPath = {}, QWidget* owner = nullptr,
                           const std::optional<QString>& title = std::nullopt);

    // Shows the dialog: 1 when the user chose a folder (then GetResult() holds it), 2 otherwise.
    int DoModal();

    // The path of the last selection (the initial path before any).
    QString GetResult() const { return result_; }

    QString statusText() const;

private:
    void selectInitialPath();
    void onSelectionChanged(const QModelIndex& selected);

    QString initialPath_;
    QString result_;
    QFileSystemModel* model_ = nullptr;
    QTreeView* tree_ = nullptr;
    QLabel* status_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace kestrel
