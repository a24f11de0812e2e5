/*
 * Builds the key list from the control table, the key commands and the listed keys, and shows it
 * in a read-only dialog. KeyHelpRows merges keys into rows by their action text. The dialog's
 * constructor lays those rows out as a two-column table of keys and action.
 */
#include "key_help.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>

#include "control_table.h"

namespace kestrel {
namespace {

// String ids: the window's title and its two column titles.
constexpr int kTitleText = 100;
constexpr int kKeyColumnText = 101;
constexpr int kActionColumnText = 102;

// Id 0 means no text and gives an empty string without a resource lookup.
QString Text(int id, Language language) {
    return id == 0 ? QString() : QString::fromStdString(LoadResString(id, language));
}

// The tooltip of the control with this id in any window (the layout buttons live in a pop-up in one
// mode), or 0.
int TooltipOf(int id) {
    // The first control with this id and a non-zero tooltip wins, so a control present in several
    // windows answers once.
    for (const ControlInfo& control : kControls)
        if (control.id == id && control.tooltip != 0) return control.tooltip;
    return 0;
}

}  // namespace

std::vector<KeyHelpRow> KeyHelpRows(Language language) {
    std::vector<KeyHelpRow> rows;
    std::set<int> listed;
    auto add = [&](int key, const QString& action) {
        // Key 0 is skipped, and a key already listed keeps its first row, so the tables' order
        // decides which action it shows.
        if (key == 0 || !listed.insert(key).second) return;
        for (KeyHelpRow& row : rows)
            if (!action.isEmpty() && row.action == action) {
                row.keys.emplace_back(key);
                return;
            }
        rows.push_back(KeyHelpRow{{QKeySequence(key)}, action});
    };
    for (const ControlInfo& control : kControls)
        for (int key : control.keys) add(key, Text(control.tooltip, language));
    for (const KeyCommand& command : kKeyCommands)
        add(command.key, Text(command.text != 0 ? command.text : TooltipOf(command.id), language));
    for (const ListedKey& key : kListedKeys) add(key.key, Text(key.text, language));
    return rows;
}

KeyHelpDialog::KeyHelpDialog(QWidget* owner, Language language) : QDialog(owner) {
    setObjectName(QStringLiteral("KeyHelpDialog"));
    setWindowTitle(Text(kTitleText, language));
    const std::vector<KeyHelpRow> rows = KeyHelpRows(language);
    auto* table = new QTableWidget(int(rows.size()), 2, this);
    table->setHorizontalHeaderLabels({Text(kKeyColumnText, language), Text(kActionColumnText, language)});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    // The table is display-only: no editing, selection or focus.
    table->setFocusPolicy(Qt::NoFocus);
    for (int r = 0; r < int(rows.size()); ++r) {
        QStringList keys;
        for (const QKeySequence& key : rows[std::size_t(r)].keys)
            keys << key.toString(QKeySequence::NativeText);
        table->setItem(r, 0, new QTableWidgetItem(keys.join(QStringLiteral(", "))));
        table->setItem(r, 1, new QTableWidgetItem(rows[std::size_t(r)].action));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(buttons);
    // F1, besides Escape and the Close button, closes the dialog.
    auto* close = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(close, &QShortcut::activated, this, &QDialog::reject);
    resize(520, 560);
}

}  // namespace kestrel
