#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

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
// SO_PEERCRED; other peers are dropped unread).
class InstanceServer : public QObject {
    Q_OBJECT

public:
    // The peer's user id for a connected socket descriptor; none when it cannot be read.
    using PeerCredentials = std::function<std::optional<uid_t>(qintptr descriptor)>;

    explicit InstanceServer(PeerCredentials peerCredentials = &InstanceServer::peerUid, QObject* parent = nullptr);
    ~InstanceServer() override;

    // Listens on the socket of `pid` in `directory`, after removing the sockets of gone pids.
    bool listen(const QString& directory, qint32 pid);
    QString socketPath() const;

    static std::optional<uid_t> peerUid(qintptr descriptor);

signals:
    void messageReceived(const InstanceMessage& message);
    // A peer was refused: another user, or a frame over the limit or malformed.
    void peerRefused(const QString& reason);

private:
    void accept();
    void readFrom(QLocalSocket* socket);

    PeerCredentials m_peerCredentials;
    QLocalServer* m_server = nullptr;
};

} // namespace orvane
