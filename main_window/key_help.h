// The key help (F1): every key of the window, generated from the control table's shortcuts, the key
// commands and the keys that widgets of their own handle, so that a key added to a table is listed
// without further edits.
#pragma once

#include <QDialog>
#include <QKeySequence>
#include <QString>
#include <vector>

#include "res_string.h"

namespace kestrel {

struct KeyHelpRow {
    std::vector<QKeySequence> keys;  // the keys of one action, in the tables' order
    QString action;                  // in the language; empty when the tables name no text
};

// The rows in the tables' order: the controls' shortcuts, the key commands, the listed keys. Keys of
// the same action share a row; a key listed before is not listed again.
std::vector<KeyHelpRow> KeyHelpRows(Language language);

// The window that lists them: a table of key and action, closed with Escape, F1 or its button.
class KeyHelpDialog : public QDialog {
    Q_OBJECT

public:
    KeyHelpDialog(QWidget* owner, Language language);
};

}  // namespace kestrel
