/*
 * Carries single messages between copies of the application over local sockets. The free functions
 * build and parse frames, prepare the folder, name and clear socket files, and send with blocking
 * waits; InstanceServer is the receiving end and runs from the event loop. A sender connects,
 * writes one frame and waits for a one-byte answer. The server checks the peer's uid in accept(),
 * gathers the frame in readFrom(), answers, and emits the message afterwards.
 */
#include "platform/InstanceChannel.h"

#include "platform/RunningApplications.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace InstanceChannel {

namespace {

const QString kMessageKey = QStringLiteral("message");
const QString kUrlsKey = QStringLiteral("urls");
const QString kOpen = QStringLiteral("open");
const QString kReopen = QStringLiteral("reopen");

} // namespace

QByteArray encode(const InstanceMessage& message)
{
    QJsonObject object;
    if (message.kind == InstanceMessage::Kind::open) {
        object.insert(kMessageKey, kOpen);
        QJsonArray urls;
        for (const QUrl& url : message.urls)
            urls.append(url.toString(QUrl::FullyEncoded));
        object.insert(kUrlsKey, urls);
    } else {
        object.insert(kMessageKey, kReopen);
    }
    const QByteArray payload = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Room for the length, which counts the payload without these four bytes: the 20 bytes of
    // {"message":"reopen"} give 00 00 00 14.
    QByteArray frame(4, '\0');
    qToBigEndian(quint32(payload.size()), frame.data());
    return frame + payload;
}

std::optional<InstanceMessage> decode(const QByteArray& payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QString kind = object.value(kMessageKey).toString();
    if (kind == kReopen)
        return InstanceMessage{InstanceMessage::Kind::reopen, {}};
    // An open message must carry an array, though it may be empty; a reopen message is accepted
    // above whatever else the object holds.
    if (kind != kOpen || !object.value(kUrlsKey).isArray())
        return std::nullopt;
    InstanceMessage message{InstanceMessage::Kind::open, {}};
    for (const QJsonValue& value : object.value(kUrlsKey).toArray()) {
        // One entry that is not a string rejects the whole message, so a receiver never acts on
        // part of a list.
        if (!value.isString())
            return std::nullopt;
        message.urls.append(QUrl(value.toString(), QUrl::StrictMode));
    }
    return message;
}

std::optional<QString> prepareDirectory(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is not yet a success: what is there may be a file, a link or another user's folder,
    // which the open and the checks below decide.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    // O_NOFOLLOW: a link planted at the folder's place is refused, not followed.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    // Type and owner are read through the descriptor, so the folder examined is the same one whose
    // mode is changed, even if the path is swapped meanwhile.
    const bool ours = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
    // Any group or other bit counts: 0755 leaves 0055 under this mask, so the mode is set to 0700.
    if (ours && (info.st_mode & 0077) != 0)
        ::fchmod(fd, 0700);
    ::close(fd);
    if (!ours)
        return std::nullopt;
    return path;
}

std::optional<QString> directory()
{
    // XDG_RUNTIME_DIR, or Qt's private per-user fallback when it is not set.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return std::nullopt;
    return prepareDirectory(runtime + QStringLiteral("/orvane"));
}

QString socketPath(const QString& directory, qint32 pid)
{
    return directory + u'/' + QString::number(pid);
}

void removeStaleSockets(const QString& directory, const std::function<bool(qint32)>& isRunning)
{
    const QDir folder(directory);
    // QDir::System is needed because Qt lists sockets as system entries; with Files alone they
    // would not show up.
    for (const QString& name : folder.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint32 pid = name.toInt(&numeric);
        // Names that are not a positive number, such as the claim lock files in the same folder,
        // are left alone.
        if (numeric && pid > 0 && !isRunning(pid))
            QFile::remove(folder.filePath(name));
    }
}

std::optional<QString> send(const QString& directory, qint32 pid, const InstanceMessage& message, int timeoutMs,
                            const std::function<bool(qint32)>& isRunning)
{
    const QString path = socketPath(directory, pid);
    QLocalSocket socket;
    socket.connectToServer(path);
    // A failed connection does not prove the copy has gone. Its socket file is removed only when
    // the pid no longer runs, so a live copy that is merely slow stays reachable.
    if (!socket.waitForConnected(timeoutMs)) {
        const QString reason = socket.errorString();
        if (!isRunning(pid))
            QFile::remove(path);
        return reason;
    }
    socket.write(encode(message));
    if (!socket.waitForBytesWritten(timeoutMs))
        return socket.errorString();
    // The wait also ends in failure when the server hangs up, which is how a refused peer or a
    // rejected frame shows on this side.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return QStringLiteral("the running copy did not take the message");
    }
    char answer = 0;
    socket.getChar(&answer);
    socket.disconnectFromServer();
    if (answer != kAcknowledgement)
        return QStringLiteral("the running copy did not take the message");
    return std::nullopt;
}

std::optional<QString> send(qint32 pid, const InstanceMessage& message, int timeoutMs)
{
    const std::optional<QString> folder = directory();
    if (!folder)
        return QStringLiteral("no private folder for the running copies");
    return send(*folder, pid, message, timeoutMs, &RunningApplications::isRunning);
}

} // namespace InstanceChannel

InstanceServer::InstanceServer(PeerCredentials peerCredentials, QObject* parent)
    : QObject(parent)
    , m_peerCredentials(std::move(peerCredentials))
{
}

InstanceServer::~InstanceServer()
{
    if (m_server)
        m_server->close(); // removes the socket file
}

bool InstanceServer::listen(const QString& directory, qint32 pid)
{
    InstanceChannel::removeStaleSockets(directory, &RunningApplications::isRunning);
    const QString path = InstanceChannel::socketPath(directory, pid);
    // A socket of an earlier process with the same pid.
    QLocalServer::removeServer(path);
    // A repeated listen() replaces the earlier server instead of adding a second one beside it.
    delete m_server;
    m_server = new QLocalServer(this);
    // Limits access to the socket to this user; accept() checks the peer's uid as well.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::accept);
    return m_server->listen(path);
}

QString InstanceServer::socketPath() const
{
    return m_server ? m_server->fullServerName() : QString();
}

std::optional<uid_t> InstanceServer::peerUid(qintptr descriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    // An answer of another size counts as unknown. The struct starts zeroed, so a uid that was
    // never filled in would read as 0, which is root.
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

void InstanceServer::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const std::optional<uid_t> uid = m_peerCredentials(socket->socketDescriptor());
        // A uid that cannot be read is refused like a foreign one, before readFrom() looks at the
        // peer's data.
        if (!uid || *uid != ::getuid()) {
            emit peerRefused(QStringLiteral("peer of another user"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // The frame may have arrived before readyRead was connected, and no further signal would
        // announce those bytes.
        readFrom(socket);
    }
}

void InstanceServer::readFrom(QLocalSocket* socket)
{
    // Runs again whenever bytes arrive and returns until the frame is complete. The property marks
    // a socket whose frame was already taken, so later bytes do not start a second message.
    if (socket->property("orvaneTaken").toBool() || socket->bytesAvailable() < 4)
        return;
    char header[4];
    // Peeking leaves the header in the buffer, so a frame that is still incomplete can be measured
    // afresh on the next call.
    socket->peek(header, 4);
    const quint32 length = qFromBigEndian<quint32>(header);
    // Tested before waiting for the payload, so an announced length cannot make the server gather
    // gigabytes. It also bounds the sum below to 65540, where 4 + length could otherwise wrap
    // around.
    if (length > InstanceChannel::kMaxMessageBytes) {
        emit peerRefused(QStringLiteral("message over the size limit"));
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (socket->bytesAvailable() < qint64(4 + length))
        return;
    socket->read(4);
    const QByteArray payload = socket->read(length);
    socket->setProperty("orvaneTaken", true);
    const std::optional<InstanceMessage> message = InstanceChannel::decode(payload);
    if (!message) {
        emit peerRefused(QStringLiteral("malformed message"));
        socket->abort();
        socket->deleteLater();
        return;
    }
    // The answer goes out before the message is handed on: it tells the sender that the frame was
    // taken, not that it has been acted on.
    socket->putChar(InstanceChannel::kAcknowledgement);
    socket->flush();
    // Handed on from the event loop, not from inside the socket's readyRead: a handler that opens a modal box runs a
    // loop of its own, in which the sender hangs up and the socket is deleted under the signal still being emitted.
    QMetaObject::invokeMethod(
        this, [this, taken = *message] { emit messageReceived(taken); }, Qt::QueuedConnection);
}

} // namespace orvane

// Its meta-object code goes into this file's batch, not the folder's shared one, which the native host links.
#include "moc_InstanceChannel.cpp"
