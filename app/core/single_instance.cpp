/*
 * Implements the single-instance guard on top of the slot primitives. Check resolves the slot's
 * socket and lock paths, then either takes the slot, asks a responsive owner to come to the front,
 * or ends a silent owner and takes over. The owner side is a QLocalServer whose connections are
 * read line by line in serve: ping is answered with pong, and front with ok after the window is
 * raised. server_ is created only after the lock was won, so a non-null server_ marks ownership,
 * and teardown removes the server before the lock. The waits in Check are bounded by Deadline
 * timers.
 */
#include "single_instance.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cstdio>

#include "instance_slot_posix.h"

namespace kestrel {

namespace {

// One request a line; every request gets one answer line from the owner's GUI thread.
constexpr char kPing[] = "ping";
constexpr char kPong[] = "pong\n";
constexpr char kFront[] = "front";
constexpr char kDone[] = "ok\n";
// A request longer than this is not ours: the connection is dropped.
constexpr qint64 kMaxRequestBytes = 64;

// Counts down from a limit set at construction; RemainingMs never goes below zero, so zero alone
// means the time is up.
class Deadline {
public:
    explicit Deadline(int limitMs) : limitMs_(limitMs) { clock_.start(); }
    // With limitMs 1000 and 1200 ms elapsed, max(0, -200) gives 0.
    int RemainingMs() const { return static_cast<int>(std::max<qint64>(0, limitMs_ - clock_.elapsed())); }

private:
    QElapsedTimer clock_;
    int limitMs_ = 0;
};

// Waits for one answer line; empty when none came in time.
QByteArray ReadAnswer(QLocalSocket& socket, const Deadline& deadline) {
    // Loops because a readyRead may bring only part of a line; each wait uses what is left of the
    // shared deadline rather than a fresh timeout.
    while (!socket.canReadLine()) {
        const int remaining = deadline.RemainingMs();
        // waitForReadyRead also returns false when the socket fails or disconnects, which ends the
        // wait early with an empty answer.
        if (remaining == 0 || !socket.waitForReadyRead(remaining)) return {};
    }
    // The line keeps its trailing newline, which is why the answers are compared with "pong\n" and
    // "ok\n".
    return socket.readLine();
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(QString variant, bool restoreMinimised, QObject* parent)
    : QObject(parent), variant_(std::move(variant)), restoreMinimised_(restoreMinimised) {}

SingleInstanceGuard::~SingleInstanceGuard() {
    // The socket file goes while the lock is still held, so it never removes a successor's socket.
    server_.reset();
    lock_.reset();
}

QString SingleInstanceGuard::SlotName(const QString& variant, const QString& programPath) {
    QString safeVariant;
    // Anything but ASCII letters, digits and '_' becomes '_': "clip export" gives "clip_export".
    for (const QChar c : variant)
        safeVariant += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'_' ? c : QChar(u'_');
    const QByteArray hash = QCryptographicHash::hash(programPath.toUtf8(), QCryptographicHash::Sha256);
    // Only the first 16 hex digits (8 bytes) of the digest are kept; the same program path always
    // gives the same name, and copies at other paths get their own slots.
    return safeVariant + u'-' + QString::fromLatin1(hash.toHex().left(16));
}

bool SingleInstanceGuard::OwnsSlot() const { return server_ != nullptr; }

int SingleInstanceGuard::Check(QWidget* ownWindow) {
    // Stored before the early return, so a repeated Check on an owner still updates the window it
    // raises.
    window_ = ownWindow;
    if (server_) return 0;
    const QByteArray program = variant_.toUtf8();

    std::string why;
    const QString folder = QString::fromStdString(instance_slot::SlotFolder(why));
    const QString programPath = QString::fromStdString(instance_slot::OwnProgramPath());
    // Without a private folder or a known program path there is no slot; 0 lets this instance run
    // unguarded.
    if (folder.isEmpty() || programPath.isEmpty()) {
        std::fprintf(stderr, "%s: running without the single-instance slot: %s\n", program.constData(),
                     folder.isEmpty() ? why.c_str() : "the program file is unknown");
        return 0;
    }
    const QString stem = folder + u'/' + SlotName(variant_, programPath);
    socketPath_ = stem + QStringLiteral(".sock");
    lockPath_ = stem + QStringLiteral(".lock");

    lock_ = std::make_unique<instance_slot::SlotLock>();
    if (!lock_->Open(lockPath_.toStdString())) {
        std::fprintf(stderr, "%s: running without the single-instance slot: cannot open %s\n",
                     program.constData(), lockPath_.toUtf8().constData());
        // Reset so that lock_ is non-null only for an opened lock file.
        lock_.reset();
        return 0;
    }
    if (lock_->TryLock()) {  // no instance, or a stale slot of one that ended
        takeSlot();
        return 0;
    }

    std::intptr_t peerDescriptor = -1;
    std::unique_ptr<QLocalSocket> connection;
    const Answer answer = askOwner(peerDescriptor, connection);
    if (answer == Answer::Responsive) {
        connection->write(kFront);
        // The word is sent only when it is 1 to 32 ASCII letters or digits, so it can never hold
        // the space or newline that frame a request.
        const bool plainWord = !frontArgument_.isEmpty() && frontArgument_.size() <= 32 &&
                               std::all_of(frontArgument_.begin(), frontArgument_.end(),
                                           [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 128; });
        if (plainWord) connection->write(" " + frontArgument_.toLatin1());
        connection->write("\n");
        // Waits up to kPingTimeoutMs for the owner's line; its content is not checked, and 1 is
        // returned either way.
        ReadAnswer(*connection, Deadline(kPingTimeoutMs));
        return 1;
    }
    // The lock is held but nobody accepted a connection in time; with no peer to identify there is
    // nothing to end.
    if (answer == Answer::NoListener) {
        std::fprintf(stderr,
                     "%s: the single-instance slot is held by a process without a listener; "
                     "running without the slot\n",
                     program.constData());
        return 0;
    }

    // Silent owner: the descriptor was read in askOwner while connected, so SO_PEERCRED names the
    // listener that did not answer.
    const std::optional<instance_slot::PeerCredentials> peer = instance_slot::PeerOfSocket(peerDescriptor);
    // Closed only after the credentials are read, since the descriptor is gone once the socket is
    // reset.
    connection.reset();
    if (!peer) {
        std::fprintf(stderr,
                     "%s: the running instance did not answer within %d ms and its process is "
                     "unknown; running without the single-instance slot\n",
                     program.constData(), kPingTimeoutMs);
        return 0;
    }
    // kLockWaitMs bounds the wait for the killed process to end; the wait for its lock below gets
    // its own kLockWaitMs.
    const instance_slot::EndOutcome outcome = instance_slot::EndHungPeer(*peer, kLockWaitMs);
    std::fprintf(stderr, "%s: the running instance (process %d) did not answer within %d ms and was %s\n",
                 program.constData(), static_cast<int>(peer->pid), kPingTimeoutMs,
                 instance_slot::EndOutcomeText(outcome));
    // NotAllowed, Failed or StillRunning: the owner may still be alive, so the slot is left alone
    // and this instance runs unguarded.
    if (outcome != instance_slot::EndOutcome::Ended) return 0;

    // The kernel drops the lock as the process ends; another process that shares the lock file's
    // descriptor could still hold it, so the wait stays bounded.
    const Deadline lockDeadline(kLockWaitMs);
    // Polls every 20 ms: a lock freed 45 ms after the first try is taken on the fourth try, about
    // 60 ms in.
    while (!lock_->TryLock()) {
        if (lockDeadline.RemainingMs() == 0) {
            std::fprintf(stderr, "%s: the single-instance lock stayed held; running without the slot\n",
                         program.constData());
            return 0;
        }
        QThread::msleep(20);
    }
    takeSlot();
    return 0;
}

SingleInstanceGuard::Answer SingleInstanceGuard::askOwner(std::intptr_t& peerDescriptor,
                                                          std::unique_ptr<QLocalSocket>& connection) {
    // One deadline covers both the connection attempts and the ping answer.
    const Deadline deadline(kPingTimeoutMs);
    connection = std::make_unique<QLocalSocket>();
    for (;;) {
        connection->connectToServer(socketPath_);
        if (connection->waitForConnected(deadline.RemainingMs())) break;
        // abort resets the socket so the next connectToServer starts from the unconnected state.
        connection->abort();
        // The lock is held, but no listener appeared before the deadline.
        if (deadline.RemainingMs() == 0) return Answer::NoListener;
        // The owner takes the lock before it listens: its socket may appear in a moment.
        QThread::msleep(static_cast<unsigned long>(std::min(50, deadline.RemainingMs())));
    }
    // Read now: once the owner is killed the descriptor no longer names it.
    peerDescriptor = connection->socketDescriptor();
    connection->write(kPing);
    connection->write("\n");
    // Any other reply, or none in time, counts as Silent.
    return ReadAnswer(*connection, deadline) == kPong ? Answer::Responsive : Answer::Silent;
}

bool SingleInstanceGuard::takeSlot() {
    // A killed owner leaves its socket file behind; the lock says it is ours to replace.
    QLocalServer::removeServer(socketPath_);
    server_ = std::make_unique<QLocalServer>();
    // UserAccessOption restricts connections to this user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        std::fprintf(stderr, "%s: cannot listen on %s: %s; running without the single-instance slot\n",
                     variant_.toUtf8().constData(), socketPath_.toUtf8().constData(),
                     server_->errorString().toUtf8().constData());
        server_.reset();
        lock_.reset();  // a held lock without a listener would only make the next instance wait
        return false;
    }
    // Connected only after listen succeeded.
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstanceGuard::onNewConnection);
    return true;
}

InstanceRequest ReadInstanceRequest(const QByteArray& line) {
    // trimmed drops the newline and surrounding blanks, so "  ping \n" still reads as Ping.
    const QByteArray request = line.trimmed();
    if (request == kPing) return {InstanceRequest::Kind::Ping, {}};
    if (request == kFront) return {InstanceRequest::Kind::Front, {}};
    // sizeof kFront counts the terminating zero, which here skips the space: for "front day1",
    // mid(6) gives "day1".
    if (request.startsWith(QByteArray(kFront) + ' '))
        return {InstanceRequest::Kind::Front,
                QString::fromLatin1(request.mid(static_cast<qsizetype>(sizeof kFront)))};
    // Empty lines and unknown words give Invalid.
    return {};
}

void SingleInstanceGuard::onNewConnection() {
    // Takes every pending connection, since one newConnection signal can stand for several.
    while (QLocalSocket* client = server_->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] { serve(client); });
        // Served at once as well, because lines may have arrived before readyRead was connected.
        serve(client);
    }
}

void SingleInstanceGuard::serve(QLocalSocket* client) {
    // Only complete lines are handled; a partial line waits for the next readyRead.
    while (client->canReadLine()) {
        const InstanceRequest request = ReadInstanceRequest(client->readLine());
        if (request.kind == InstanceRequest::Kind::Ping) {
            client->write(kPong);
        } else if (request.kind == InstanceRequest::Kind::Front) {
            bringToFront(request.argument);
            client->write(kDone);
        } else {
            // Invalid request: the client is dropped, and the loop is left because the socket is
            // scheduled for deletion.
            client->abort();
            client->deleteLater();
            return;
        }
    }
    // With no complete line in the buffer, more than 64 unread bytes cannot become a valid
    // request, so the client is dropped.
    if (client->bytesAvailable() > kMaxRequestBytes) {
        client->abort();
        client->deleteLater();
    }
}

void SingleInstanceGuard::bringToFront(const QString& argument) {
    // window_ is a QPointer, so a window destroyed since Check reads as null; window() climbs to
    // the top-level window.
    if (QWidget* window = window_ ? window_->window() : nullptr) {
        if (restoreMinimised_ && window->isMinimized())
            window->showNormal();
        else
            window->show();
        window->raise();
        window->activateWindow();
    }
    // Both signals fire even when there is no window to raise.
    emit frontRequested();
    emit frontRequestedWith(argument);
}

}  // namespace kestrel
