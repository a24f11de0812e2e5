// One running instance per program file and user.
//
// The slot is a pair of files in the user's private runtime folder, named by the variant ("kestrel",
// "clipexport") and a hash of the canonical program path: a local socket that the owner listens on,
// and a lock file that the owner holds with flock for its whole life (the kernel drops the lock when
// the process ends, however it ends). The owner answers requests on its GUI thread, so an owner whose
// GUI hangs does not answer. A new instance asks the owner for a "ping" and waits at most 1000 ms:
// - an answer: it asks the owner to come to the front and reports another instance (1);
// - no answer: the listener's process (SO_PEERCRED) is killed only when it is another process of the
//   same user running the same program file; then the lock is awaited (bounded) and the slot taken (0);
// - no listener and a free lock (a stale slot): the slot is taken (0).
// Whenever the slot cannot be taken safely (a private folder is missing, the peer may not be killed,
// the lock stays held), the new instance runs without the slot (0) and says why in one stderr line.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QWidget;

namespace kestrel {

namespace instance_slot {
class SlotLock;
}

// One request line the slot's owner reads, blanks around it ignored: "ping", "front" or "front WORD"
// (the word as Latin-1); Invalid for anything else, and the owner drops that connection.
struct InstanceRequest {
    enum class Kind { Invalid, Ping, Front };
    Kind kind = Kind::Invalid;
    QString argument;
};
InstanceRequest ReadInstanceRequest(const QByteArray& line);

class SingleInstanceGuard : public QObject {
    Q_OBJECT

public:
    static constexpr int kPingTimeoutMs = 1000;
    // How long a killed owner may take to end and free the lock.
    static constexpr int kLockWaitMs = 3000;

    // variant names the slot beside the program file; restoreMinimised makes a minimised owner window
    // come back to its normal state when another instance asks it to the front.
    SingleInstanceGuard(QString variant, bool restoreMinimised, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // 1 when another, responsive instance exists and was asked to the front (the caller ends itself);
    // 0 otherwise: normally this instance now owns the slot and raises ownWindow when asked. The window
    // may be null (nothing is raised). Blocks for at most about kPingTimeoutMs + kLockWaitMs.
    int Check(QWidget* ownWindow);

    bool OwnsSlot() const;
    // A word sent with the front request ("front WORD"), such as the export tool's day; the owner
    // hands it to frontRequestedWith. Letters and digits only; anything else is not sent.
    void SetFrontArgument(const QString& argument) { frontArgument_ = argument; }
    // The socket and lock file of this guard's slot ("" until Check found the folder).
    QString SocketPath() const { return socketPath_; }
    QString LockPath() const { return lockPath_; }

    // The file name stem of a slot: variant, '-', 16 hex digits of the SHA-256 of the program path.
    static QString SlotName(const QString& variant, const QString& programPath);

signals:
    // Emitted on the GUI thread after the owner's window was brought to the front for another instance.
    void frontRequested();
    // The same, with the word of a "front WORD" request ("" for a plain "front").
    void frontRequestedWith(const QString& argument);

private:
    enum class Answer { Responsive = 1, Silent = 2, NoListener = 3 };

    Answer askOwner(std::intptr_t& peerDescriptor, std::unique_ptr<QLocalSocket>& connection);
    bool takeSlot();
    void onNewConnection();
    void serve(QLocalSocket* client);
    void bringToFront(const QString& argument);

    QString variant_;
    QString frontArgument_;
    bool restoreMinimised_ = false;
    QPointer<QWidget> window_;
    QString socketPath_;
    QString lockPath_;
    std::unique_ptr<instance_slot::SlotLock> lock_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace kestrel
