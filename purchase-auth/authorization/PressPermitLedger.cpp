#include "authorization/PressPermitLedger.h"

#include "mandate/MandateFormat.h"

#include "foundation/files/AtomicFile.h"
#include "foundation/strict/Strict.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace orvane {

namespace {

// The last "."-separated non-empty part of a name as a base-10 signed 64-bit number.
std::optional<qint64> trailingNumber(std::string_view name)
{
    while (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    const auto dot = name.rfind('.');
    const std::string_view part = dot == std::string_view::npos ? name : name.substr(dot + 1);
    return strict::parseInt64(QString::fromLatin1(part.data(), static_cast<qsizetype>(part.size())));
}

} // namespace

std::expected<void, MandateError> PressPermitLedger::record(const QString& nonce, qint64 expiresAt, qint64 now) const
{
    // Only the canonical lower-case form passes, so no path separator can reach the file name.
    if (!mandate_format::isLowercaseUuidText(nonce))
        return std::unexpected(MandateError::invalidPayload());
    if (!ensurePrivateFolder(m_directory))
        return std::unexpected(MandateError::unavailable());

    prune(now);

    const QByteArray entry = QFile::encodeName(m_directory) + '/' + nonce.toLatin1() + '.'
                             + QByteArray::number(expiresAt);
    const int fd = ::open(entry.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(errno == EEXIST ? MandateError::replayed() : MandateError::unavailable());
    ::close(fd);
    return {};
}

void PressPermitLedger::prune(qint64 now) const
{
    const QByteArray folder = QFile::encodeName(m_directory);
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent* e = ::readdir(dir)) {
        const auto expiry = trailingNumber(e->d_name);
        if (!expiry || *expiry >= now)
            continue;
        // Another host process may have removed it first.
        ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace orvane
