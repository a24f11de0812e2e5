/*
 * Lets the user pick a folder from a tree that shows only the file system's folders, rooted at
 * "/". The selection model drives everything: each change passes the first selected row, or an
 * invalid index when nothing is selected, to onSelectionChanged. That method sets the result, the
 * shortened status line and whether OK is enabled. DoModal resets to the initial path before each
 * showing, so a choice from an earlier run never carries over.
 */
#include "folder_browser.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace kestrel {

namespace {
constexpr qsizetype kStatusCharacters = 35;
}

// A 40-character path becomes its first 35 characters plus "...", 38 in all; a path of 35 or fewer
// characters comes back unchanged.
QString ShortenStatusText(const QString& path) {
    // Counted in characters, so that a surrogate pair is never cut in half.
    const QList<uint> characters = path.toUcs4();
    if (characters.size() <= kStatusCharacters) return path;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), kStatusCharacters) +
           QStringLiteral("...");
}

FolderBrowser::FolderBrowser(const QString& initialPath, QWidget* owner, const std::optional<QString>& title)
    : QDialog(owner), initialPath_(initialPath), result_(initialPath) {
    setWindowTitle(title.value_or(QStringLiteral("Browse Folder")));

    model_ = new QFileSystemModel(this);
    // Folders only: files never appear, and "." and ".." are left out.
    model_->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    model_->setRootPath(QStringLiteral("/"));

    tree_ = new QTreeView(this);
    tree_->setModel(model_);
    tree_->setHeaderHidden(true);
    // Only the name column stays; the other columns of the model are hidden.
    for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);
    tree_->setRootIndex(model_->index(QStringLiteral("/")));

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setTextFormat(Qt::PlainText);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Current path:"), this));
    layout->addWidget(status_);
    layout->addWidget(tree_, 1);
    layout->addWidget(buttons_);
    resize(360, 420);

    // Follows what is selected, not the cursor: a view that gains focus moves its cursor to some first
    // row without selecting it, and that is no choice of the user's.
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList selected = tree_->selectionModel()->selectedRows();
        onSelectionChanged(selected.isEmpty() ? QModelIndex() : selected.first());
    });
    selectInitialPath();
}

void FolderBrowser::selectInitialPath() {
    // A file, an empty path or a path that does not exist all take the else branch.
    const bool folder = !initialPath_.isEmpty() && QFileInfo(initialPath_).isDir();
    const QModelIndex initial = folder ? model_->index(initialPath_) : QModelIndex();
    if (initial.isValid()) {
        tree_->setCurrentIndex(initial);
        tree_->scrollTo(initial);
        // Called directly, so the result, status line and OK button match the initial folder
        // whether or not selectionChanged arrives.
        onSelectionChanged(initial);
    } else {
        // A path that is not there is shown as given; nothing is selected until the user picks a folder.
        tree_->clearSelection();
        result_ = initialPath_;
        status_->setText(ShortenStatusText(initialPath_));
        buttons_->button(QDialogButtonBox::Ok)->setEnabled(false);
    }
}

void FolderBrowser::onSelectionChanged(const QModelIndex& selected) {
    result_ = selected.isValid() ? model_->filePath(selected) : QString();
    status_->setText(ShortenStatusText(result_));
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(!result_.isEmpty());
}

int FolderBrowser::DoModal() {
    result_ = initialPath_;
    selectInitialPath();
    const bool chosen = exec() == QDialog::Accepted;
    // An accepted dialog with an empty result still gives 2, so a 1 always comes with a path in
    // GetResult().
    return chosen && !result_.isEmpty() ? 1 : 2;
}

QString FolderBrowser::statusText() const { return status_->text(); }

}  // namespace kestrel
