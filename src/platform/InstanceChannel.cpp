#include "platform/InstanceChannel.h"

#include "platform/RunningApplications.h"
#include "platform/core/ProcessInfo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

Q_LOGGING_CATEGORY(lcInstanceChannel, "com.orvane.SingleInstance")

} // namespace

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
    if (kind != kOpen || !object.value(kUrlsKey).isArray())
        return std::nullopt;
    InstanceMessage message{InstanceMessage::Kind::open, {}};
    for (const QJsonValue& value : object.value(kUrlsKey).toArray()) {
        if (!value.isString())
            return std::nullopt;
        message.urls.append(QUrl(value.toString(), QUrl::StrictMode));
    }
    return message;
}

std::optional<QString> prepareDirectory(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    // O_NOFOLLOW: a link planted at the folder's place is refused, not followed.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    const bool ours = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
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
    for (const QString& name : folder.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint32 pid = name.toInt(&numeric);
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
    if (!socket.waitForConnected(timeoutMs)) {
        const QString reason = socket.errorString();
        if (!isRunning(pid))
            QFile::remove(path);
        return reason;
    }
    socket.write(encode(message));
    if (!socket.waitForBytesWritten(timeoutMs))
        return socket.errorString();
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

InstanceServer::InstanceServer(PeerCredentials peerCredentials, std::shared_ptr<Scheduler> scheduler, QObject* parent)
    : QObject(parent)
    , m_peerCredentials(std::move(peerCredentials))
    , m_scheduler(std::move(scheduler))
{
}

InstanceServer::~InstanceServer()
{
    if (m_server)
        m_server->close(); // removes the socket file
}

bool InstanceServer::listen(const QString& directory, qint32 pid)
{
    m_directory = directory;
    m_pid = pid;
    InstanceChannel::removeStaleSockets(directory, &RunningApplications::isRunning);
    const bool listening = listenAt(InstanceChannel::socketPath(directory, pid));
    if (!m_listeningCheck)
        m_listeningCheck = m_scheduler->every(kListeningCheckInterval, this, [this] { checkListening(); });
    return listening;
}

bool InstanceServer::listenAt(const QString& path)
{
    // A socket of an earlier process with the same pid, or the one this server made before.
    QLocalServer::removeServer(path);
    // Its peers go with it: they are its children.
    delete m_server;
    m_waiting.clear();
    m_socketFile.reset();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::accept);
    if (!m_server->listen(path))
        return false;
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        m_socketFile = std::pair(info.st_dev, info.st_ino);
    return true;
}

QString InstanceServer::socketPath() const
{
    return m_server ? m_server->fullServerName() : QString();
}

bool InstanceServer::isListening() const
{
    return m_server && m_server->isListening();
}

int InstanceServer::waitingPeers() const
{
    return int(std::count_if(m_waiting.begin(), m_waiting.end(),
                             [](const QPointer<QLocalSocket>& socket) { return !socket.isNull(); }));
}

void InstanceServer::checkListening()
{
    if (m_directory.isEmpty())
        return;
    const QString path = InstanceChannel::socketPath(m_directory, m_pid);
    struct stat info {};
    const bool ours = m_socketFile && ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode)
                      && std::pair(info.st_dev, info.st_ino) == *m_socketFile;
    if (isListening() && ours)
        return;
    // QLocalServer closes itself, and removes its file, when an accept fails; other copies would find nobody.
    const bool listening = listenAt(path);
    if (listening)
        qCWarning(lcInstanceChannel, "the channel for other copies had stopped; listening again");
    else if (!m_saidNotListening)
        qCWarning(lcInstanceChannel, "the channel for other copies stopped and cannot listen again yet: %s",
                  qUtf8Printable(m_server->errorString()));
    m_saidNotListening = !listening;
}

std::optional<uid_t> InstanceServer::peerUid(qintptr descriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

std::optional<std::chrono::milliseconds> InstanceServer::peerAge(qintptr descriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof credentials || credentials.pid <= 0)
        return std::nullopt;
    const std::optional<quint64> started = ProcessInfo::startTime(credentials.pid);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!started || qint64(*started / 1000) > now)
        return std::nullopt;
    return std::chrono::milliseconds(now - qint64(*started / 1000));
}

void InstanceServer::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const std::optional<uid_t> uid = m_peerCredentials(socket->socketDescriptor());
        if (!uid || *uid != ::getuid()) {
            emit peerRefused(QStringLiteral("peer of another user"));
            drop(socket);
            continue;
        }
        m_waiting.removeAll(QPointer<QLocalSocket>());
        if (m_waiting.size() >= kMaxWaitingPeers) {
            if (!m_saidFlooded)
                qCWarning(lcInstanceChannel, "too many copies waiting to be heard; dropping the longest waiting");
            m_saidFlooded = true;
            drop(m_waiting.takeFirst());
        } else if (m_waiting.size() < kMaxWaitingPeers / 2) {
            m_saidFlooded = false;
        }
        m_waiting.append(socket);
        // A peer sends its message as soon as it is connected; one that does not is not waited for.
        const QPointer<QLocalSocket> peer(socket);
        m_scheduler
            ->after(kPeerDeadline, socket,
                    [this, peer] {
                        if (peer)
                            drop(peer);
                    })
            .detach();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        readFrom(socket);
    }
}

void InstanceServer::drop(QLocalSocket* socket)
{
    if (!socket)
        return;
    m_waiting.removeAll(QPointer<QLocalSocket>(socket));
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void InstanceServer::readFrom(QLocalSocket* socket)
{
    if (socket->property("orvaneTaken").toBool() || socket->bytesAvailable() < 4)
        return;
    char header[4];
    socket->peek(header, 4);
    const quint32 length = qFromBigEndian<quint32>(header);
    if (length > InstanceChannel::kMaxMessageBytes) {
        emit peerRefused(QStringLiteral("message over the size limit"));
        drop(socket);
        return;
    }
    if (socket->bytesAvailable() < qint64(4 + length))
        return;
    socket->read(4);
    const QByteArray payload = socket->read(length);
    socket->setProperty("orvaneTaken", true);
    m_waiting.removeAll(QPointer<QLocalSocket>(socket));
    const std::optional<InstanceMessage> message = InstanceChannel::decode(payload);
    if (!message) {
        emit peerRefused(QStringLiteral("malformed message"));
        drop(socket);
        return;
    }
    if (m_inbox.size() >= kMaxQueuedMessages) {
        emit peerRefused(QStringLiteral("too many messages waiting"));
        drop(socket);
        return;
    }
    // Read while the peer waits for its answer: once it is gone, its pid may be another process's.
    m_inbox.append({*message, peerAge(socket->socketDescriptor())});
    socket->putChar(InstanceChannel::kAcknowledgement);
    // Closed once the answer is written; the peer's deadline still ends one that lingers.
    socket->disconnectFromServer();
    if (!m_deliveryPosted && !m_delivering) {
        m_deliveryPosted = true;
        QMetaObject::invokeMethod(this, &InstanceServer::deliver, Qt::QueuedConnection);
    }
}

void InstanceServer::deliver()
{
    m_deliveryPosted = false;
    // A handler that waits in an event loop of its own gets the messages that come meanwhile once it returns,
    // in order, never inside itself.
    if (m_delivering)
        return;
    m_delivering = true;
    const QPointer<InstanceServer> self(this);
    while (!m_inbox.isEmpty()) {
        const auto [message, senderAge] = m_inbox.takeFirst();
        emit messageReceived(message, senderAge);
        if (!self)
            return;
    }
    m_delivering = false;
}

} // namespace orvane

// Its meta-object code goes into this file's batch, not the folder's shared one, which the native host links.
#include "moc_InstanceChannel.cpp"
