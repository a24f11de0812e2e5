// The registry of control modules: registry.ini in the controls folder, one section per class id
// naming the class and the module file that provides it.
#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace kestrel {

struct ControlRegistration {
    QString classId;  // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"
    QString name;
    QString path;  // absolute path of the module file
};

// $XDG_DATA_HOME/kestrel/controls (XDG_DATA_HOME unset, empty or relative: ~/.local/share).
QString ControlsFolder();
QString ControlRegistryPath();

// The records of registry.ini; none when it is missing or unreadable.
std::vector<ControlRegistration> ReadControlRegistry();
std::optional<ControlRegistration> FindRegisteredControl(const QString& classId);

// Adds or replaces the record of classId; removes it only when it still names path. The folder is
// created when missing; the file is rewritten atomically under a lock file, since two programs that
// start at once may register at the same time. False when the record cannot be written, the class id
// is malformed or the path is not absolute or holds a line break.
bool RegisterControl(const ControlRegistration& registration);
bool UnregisterControl(const QString& classId, const QString& path);

bool IsWellFormedClassId(const QString& classId);

}  // namespace kestrel
