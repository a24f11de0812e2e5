// The real main window in-process (the offscreen platform) on an archive written by kestrel-mkrec, with
// the disk plug-in: private settings folders, the day loaded, channels bound, and the second each pane
// shows read back from the time barcode. The program runs from the program folder, where the window
// finds its skins and the control registration tool.
#pragma once

#include <QImage>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "generated_archive.h"
#include "mixer.h"
#include "scoped_env.h"
#include "snapshot_settings.h"

namespace kestrel {
class PlayArea;
class PlayerDialog;
}  // namespace kestrel

namespace kestrel::test {

// The second of the day a picture's time barcode carries, or -1 (no picture, no readable barcode).
int ShownSecond(const QImage& picture);

class PlayerWindowFixture {
public:
    explicit PlayerWindowFixture(const std::string& prefix);
    ~PlayerWindowFixture();
    PlayerWindowFixture(const PlayerWindowFixture&) = delete;
    PlayerWindowFixture& operator=(const PlayerWindowFixture&) = delete;

    // Runs kestrel-mkrec once per entry (its options without --out), points the settings folders into
    // the fixture's folder, registers the timeline and calendar controls, loads the disk plug-in and
    // opens the archive. An empty string on success, else what failed.
    std::string Prepare(const std::vector<std::vector<std::string>>& recordings);
    // Builds, shows and waits for the main window; snapshots go to Root()/snapshots. "" on success.
    std::string Start();
    // Exits and destroys the window (also done by the destructor, which then closes the plug-in).
    void Stop();

    // The calendar to the day and its records read (the scan runs on a worker); false on time-out.
    bool LoadDay(int year, int month, int day, std::chrono::milliseconds timeout);
    // Checks channels 0..count-1 and unchecks the others, as clicks on the channel buttons do.
    void BindChannels(int count);
    void Check(int channel, bool checked);

    PlayerDialog& Dialog() const { return *dialog_; }
    bool Running() const { return dialog_ != nullptr; }
    // The visible panes with a channel bound, in pane order.
    std::vector<PlayArea*> BoundPanes() const;
    const std::filesystem::path& Root() const { return archive_.Root(); }

private:
    GeneratedArchive archive_;
    ScopedEnv env_;
    NoMixer mixer_;
    SnapshotSettings snapshotSettings_;
    std::unique_ptr<PlayerDialog> dialog_;
    bool pluginOpen_ = false;
};

}  // namespace kestrel::test
