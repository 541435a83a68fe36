#pragma once

#include "foundation/time/Scheduler.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

namespace orvane {

// What one running copy of the application asks of another: open URLs, or run its reopen pass.
struct InstanceMessage {
    enum class Kind { open, reopen };

    Kind kind = Kind::reopen;
    QList<QUrl> urls; // open only

    friend bool operator==(const InstanceMessage&, const InstanceMessage&) = default;
};

// The private channel between this user's running copies: every copy listens on a local socket
// named by its pid in "$XDG_RUNTIME_DIR/orvane/". A message is one frame: a 4-byte big-endian
// length, then that many bytes of JSON ({"message": "open", "urls": [...]} or {"message":
// "reopen"}); the receiver answers one byte once it has taken the message.
namespace InstanceChannel {

inline constexpr quint32 kMaxMessageBytes = 64 * 1024;
inline constexpr char kAcknowledgement = 'k';

QByteArray encode(const InstanceMessage& message);
// The message of one frame's payload; none for anything malformed or unknown.
std::optional<InstanceMessage> decode(const QByteArray& payload);

// The channel folder, created 0700 without following a link; none when it is not a folder this
// user owns, or there is no runtime folder.
std::optional<QString> directory();
// The folder at `path` made ready the same way.
std::optional<QString> prepareDirectory(const QString& path);
QString socketPath(const QString& directory, qint32 pid);

// Removes the socket of every pid in `directory` that `isRunning` says has gone.
void removeStaleSockets(const QString& directory, const std::function<bool(qint32)>& isRunning);

// Sends `message` to the copy `pid` and waits (at most `timeoutMs`) until it has taken it. The
// reason on failure. A socket left behind by a pid that is gone is removed.
std::optional<QString> send(qint32 pid, const InstanceMessage& message, int timeoutMs = 5000);
std::optional<QString> send(const QString& directory, qint32 pid, const InstanceMessage& message, int timeoutMs,
                            const std::function<bool(qint32)>& isRunning);

} // namespace InstanceChannel

// The listening side: takes framed messages from peers of this user only (checked with
// SO_PEERCRED; other peers are dropped unread). A message is handed on from the event loop once
// the read that took it has returned, so its handler never runs inside a peer's socket and may
// open windows or wait. A flood of peers cannot silence the channel: at most kMaxWaitingPeers wait
// to send their message (a newcomer past that drops the one waiting longest), each has
// kPeerDeadline to send it, and a server that stopped listening (its socket file gone, or closed
// by a failed accept when the process ran out of descriptors) listens again.
class InstanceServer : public QObject {
    Q_OBJECT

public:
    // The peer's user id for a connected socket descriptor; none when it cannot be read.
    using PeerCredentials = std::function<std::optional<uid_t>(qintptr descriptor)>;

    static constexpr int kMaxWaitingPeers = 32;
    static constexpr std::chrono::milliseconds kPeerDeadline{3000};
    static constexpr std::chrono::milliseconds kListeningCheckInterval{2000};
    // Messages taken and not yet handed on; a peer past that is not acknowledged.
    static constexpr int kMaxQueuedMessages = 64;

    explicit InstanceServer(PeerCredentials peerCredentials = &InstanceServer::peerUid,
                            std::shared_ptr<Scheduler> scheduler = Scheduler::live(), QObject* parent = nullptr);
    ~InstanceServer() override;

    // Listens on the socket of `pid` in `directory`, after removing the sockets of gone pids. Keeps
    // checking that it still listens there, also after a failed start.
    bool listen(const QString& directory, qint32 pid);
    QString socketPath() const;
    bool isListening() const;
    // Connected peers whose message has not come yet.
    int waitingPeers() const;

    static std::optional<uid_t> peerUid(qintptr descriptor);

    // How long the process at the other end of a connected socket had been running; none when unknown.
    static std::optional<std::chrono::milliseconds> peerAge(qintptr descriptor);

signals:
    // `senderAge`: how long the copy that sent it had been running when it came, so how long a second start takes
    // now; none when unknown.
    void messageReceived(const InstanceMessage& message, std::optional<std::chrono::milliseconds> senderAge);
    // A peer was refused: another user, or a frame over the limit or malformed.
    void peerRefused(const QString& reason);

private:
    bool listenAt(const QString& path);
    void accept();
    void readFrom(QLocalSocket* socket);
    void drop(QLocalSocket* socket);
    void checkListening();
    void deliver();

    PeerCredentials m_peerCredentials;
    std::shared_ptr<Scheduler> m_scheduler;
    QLocalServer* m_server = nullptr;
    QString m_directory;
    qint32 m_pid = 0;
    // The socket file this server made: a file of another identity at its path is not ours.
    std::optional<std::pair<dev_t, ino_t>> m_socketFile;
    TimerHandle m_listeningCheck;
    bool m_saidNotListening = false;
    // In arrival order.
    QList<QPointer<QLocalSocket>> m_waiting;
    bool m_saidFlooded = false;
    QList<std::pair<InstanceMessage, std::optional<std::chrono::milliseconds>>> m_inbox;
    bool m_deliveryPosted = false;
    bool m_delivering = false;
};

} // namespace orvane
