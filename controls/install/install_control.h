// InstallEmbeddedControl: makes sure at start-up that a recent enough copy of each control module that
// the player carries is registered, writing and registering the player's own copy when not.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <string>

namespace kestrel {

struct EmbeddedControl {
    const char* classId;
    int minimumVersion;
    const char* resource;  // the module's bytes: a Qt resource path (or a file path)
    const char* fileName;  // its file name in the controls folder
};

// The two controls, installed in this order: the timeline, then the calendar.
extern const EmbeddedControl kTimeStripControl;
extern const EmbeddedControl kMonthGridControl;

// The file-system and process operations of the installation, so tests can refuse them.
class InstallPlatform {
public:
    virtual ~InstallPlatform() = default;
    // Creates the folder and its parents; false on failure.
    virtual bool makeFolder(const QString& folder);
    // Removes a file: 0, or the errno of the failure (ENOENT when there is none).
    virtual int removeFile(const QString& path);
    // Writes the resource to path through a temporary file renamed over it; false on failure.
    virtual bool writeResource(const QString& resource, const QString& path);
    // Runs program with arguments, waiting at most timeoutMs (then the child is killed); its standard
    // output in *output when given. The exit status, or -1 when it did not start, crashed or timed out.
    virtual int run(const QString& program, const QStringList& arguments, int timeoutMs, QByteArray* output);
};

enum class InstallOutcome { UpToDate = 1, Installed = 2, Failed = 3 };

inline constexpr int kProbeTimeoutMs = 10000;
inline constexpr int kRegisterTimeoutMs = 10000;

// The version the registered control of classId reports, probed in a child process (kestrel-regsvr
// --version: a module loaded once cannot be loaded again after it was replaced, and a broken module
// must not take the player down); 0 when it is not registered or cannot be created.
int ProbeRegisteredVersion(const QString& classId, const QString& programFolder, InstallPlatform& platform);

// Probes; when the control is missing or older than its minimum, writes the module into the controls
// folder and registers it with kestrel-regsvr -s from programFolder. When the old file cannot be
// removed for lack of permission, the new copy goes beside it under the name followed by a second
// ".ocx". Never reports anything to the user; the result is for tests and logs.
InstallOutcome InstallEmbeddedControl(const EmbeddedControl& control, const QString& programFolder,
                                      InstallPlatform& platform);
// The same with the real file system and processes, from the program's own folder.
InstallOutcome InstallEmbeddedControl(const EmbeddedControl& control);

}  // namespace kestrel
