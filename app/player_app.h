// The player's application object: the fixed start-up sequence, the modal main window and the one
// shutdown path that every end of the program takes.
#pragma once

#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

namespace kestrel {

class PlayerDialog;

class PlayerApp : public QObject {
    Q_OBJECT

public:
    // Start-up, the main window, shutdown. The exit code: 0 after a normal exit, a second instance or
    // Cancel at login; non-zero when the command line, the plug-in or the record source failed (one
    // line on stderr says why).
    int Run(const std::vector<std::string>& arguments);

private:
    int StartUp(const std::vector<std::string>& arguments);
    void ShutDown();
    void WatchTerminationSignals();
    void OnTerminationSignal();

    QPointer<PlayerDialog> dialog_;
    bool terminating_ = false;
};

}  // namespace kestrel
