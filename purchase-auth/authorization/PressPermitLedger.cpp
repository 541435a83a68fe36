#include "authorization/PressPermitLedger.h"

#include "mandate/MandateFormat.h"

#include "foundation/files/AtomicFile.h"

#include <QFile>

#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace orvane {

namespace {

// The last "."-separated non-empty part of a name as a base-10 signed 64-bit number (at most one
// leading sign, then ASCII digits).
std::optional<qint64> trailingNumber(std::string_view name)
{
    while (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    const auto dot = name.rfind('.');
    std::string_view part = dot == std::string_view::npos ? name : name.substr(dot + 1);
    if (part.empty())
        return std::nullopt;
    bool negative = false;
    if (part.front() == '+' || part.front() == '-') {
        negative = part.front() == '-';
        part.remove_prefix(1);
    }
    if (part.empty())
        return std::nullopt;
    for (char c : part)
        if (c < '0' || c > '9')
            return std::nullopt;
    // Parse with the sign attached so the most negative value fits.
    std::string text = negative ? "-" : "";
    text.append(part);
    qint64 value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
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

    const QByteArray entry = QFile::encodeName(m_directory) + '/' + nonce.toLatin1() + '.' + QByteArray::number(expiresAt);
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
