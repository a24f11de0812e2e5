// "Search Disk ...": the player rebound to a folder of recordings through the disk plug-in. The user
// picks a folder; the old record source is released (after the day scan has left it and every pane has
// closed its file through it) and the disk plug-in is loaded and opened on the folder. Then the channel
// list, the timeline's channel buttons and the calendar day's records are built again. When the plug-in
// cannot be loaded or opened the player is left with no record source: no channel, no channel button,
// every day of the month disabled, until a later search succeeds.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "export_launch.h"

class QWidget;

namespace kestrel {

class PlayerController;
class PpiTable;

class DiskSearch {
public:
    // The plug-in a search binds, by the loader's bare-name rule (lib<name>.so in the program folder
    // first, then the system's library search).
    static constexpr const char* kDiskPlugin = "ppiRecordDisk.dll";

    enum class Outcome {
        None = 0,
        Cancelled,   // the folder browser was cancelled: nothing changed but playback stopped
        NotAFolder,  // the choice is no existing, readable folder: nothing changed
        Bound,       // the disk plug-in is open on the folder
        NoSource,    // the plug-in could not be loaded or opened: the player has no record source
    };

    // `owner` owns the folder browser; `showChannels` sets the timeline's channel buttons from the
    // controller's channel list (count, UpdateUI, each button's text and tooltip).
    DiskSearch(QWidget* owner, PlayerController& controller, PpiTable& table,
               std::function<void()> showChannels);

    Outcome Run();
    // What the last Run came to.
    Outcome LastOutcome() const { return lastOutcome_; }

    // The folder chosen last (the folder browser starts there); empty before the first choice.
    const QString& LastFolder() const { return lastFolder_; }
    // The record source of the last search while it is the player's; none before a search, after a
    // failed one, or while the player still shows the source of its own command line.
    const std::optional<RecordSourceOptions>& Source() const { return source_; }
    // Another plug-in in place of the disk plug-in (tests).
    void SetPlugin(std::string name) { plugin_ = std::move(name); }

private:
    Outcome Choose();
    // Releases the current record source and binds the plug-in on `folder`.
    Outcome Rebind(const std::string& folder);

    QWidget* owner_;
    PlayerController& controller_;
    PpiTable& table_;
    std::function<void()> showChannels_;
    std::string plugin_ = kDiskPlugin;
    QString lastFolder_;
    std::optional<RecordSourceOptions> source_;
    Outcome lastOutcome_ = Outcome::None;
};

// An existing folder whose entries can be listed and entered.
bool IsReadableFolder(const std::string& path);

}  // namespace kestrel
