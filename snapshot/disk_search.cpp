#include "disk_search.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDialog>
#include <QFile>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "control_table.h"
#include "folder_browser.h"
#include "player_controller.h"
#include "ppi_table.h"
#include "utilities.h"

namespace kestrel {
namespace {

// The file the dynamic loader bound for `plugin`, as the export tool can name it with /lib.
std::string LoadedPluginPath(const std::string& plugin) {
    std::string name = plugin;
    if (plugin.find('/') == std::string::npos) {
        name = PluginLibraryName(plugin);
    } else {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(plugin, error);
        if (!error) name = absolute.string();
    }
    const std::string loaded = LoadedModulePath(name.c_str());
    return loaded.empty() ? plugin : loaded;
}

void Say(const std::string& line) { std::fprintf(stderr, "kestrel: %s\n", line.c_str()); }

}  // namespace

bool IsReadableFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           access(path.c_str(), R_OK | X_OK) == 0;
}

DiskSearch::DiskSearch(QWidget* owner, PlayerController& controller, PpiTable& table,
                       std::function<void()> showChannels)
    : owner_(owner), controller_(controller), table_(table), showChannels_(std::move(showChannels)) {}

DiskSearch::Outcome DiskSearch::Run() {
    lastOutcome_ = Choose();
    return lastOutcome_;
}

DiskSearch::Outcome DiskSearch::Choose() {
    controller_.OnCommand(kStop);
    FolderBrowser browser(lastFolder_, owner_, QString());
    // The window may end while the browser is open (a termination signal): the browser goes with it
    // and nothing is rebound.
    if (auto* window = qobject_cast<QDialog*>(owner_))
        QObject::connect(window, &QDialog::finished, &browser, &QDialog::reject);
    if (browser.DoModal() != 1) return Outcome::Cancelled;
    lastFolder_ = browser.GetResult();
    const std::string folder = QFile::encodeName(lastFolder_).toStdString();
    if (!IsReadableFolder(folder)) return Outcome::NotAFolder;
    return Rebind(folder);
}

DiskSearch::Outcome DiskSearch::Rebind(const std::string& folder) {
    // The day scan's worker may be inside the plug-in, and every pane closes its file through it: both
    // are done with it before it goes. The old channel records go with it.
    controller_.CancelDayScan();
    controller_.DestroyChannelList();
    source_.reset();
    table_.Unload();

    Outcome outcome = Outcome::NoSource;
    if (table_.Load(plugin_.c_str()) == 0) {
        Say("Search Disk: cannot load the record source " + plugin_ + ": " + table_.LastError());
    } else {
        errno = 0;
        if (table_.Open(folder.c_str()) != 0) {
            source_ = RecordSourceOptions{LoadedPluginPath(plugin_), folder};
            outcome = Outcome::Bound;
        } else {
            // The folder is not repeated: the line is about the record source, as at start-up.
            const int reason = errno;
            Say(std::string("Search Disk: the record source did not open") +
                (reason != 0 ? ": " + std::string(std::strerror(reason)) : ""));
            table_.Unload();  // nothing may call into a record source that did not open
        }
    }

    // Without a record source the list stays empty and the month's mask is 0: every day disabled.
    controller_.LoadChannelList();
    if (showChannels_) showChannels_();
    controller_.LoadDayRecords(true);
    controller_.RefreshControls();
    return outcome;
}

}  // namespace kestrel
