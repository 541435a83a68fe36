#include "foundation/text/RegistrableDomain.h"

#include <QUrl>

#include <libpsl.h>

namespace orvane {

namespace {

// The system's list when it is installed (it follows Debian's updates), else the one built into the library.
const psl_ctx_t* suffixList()
{
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return list;
}

} // namespace

std::optional<QString> aceHost(const QString& host)
{
    QString name = host.trimmed();
    if (name.endsWith(u'.'))
        name.chop(1);
    if (name.isEmpty())
        return std::nullopt;
    const QByteArray ace = QUrl::toAce(name, QUrl::IgnoreIDNWhitelist);
    if (ace.isEmpty())
        return std::nullopt;
    for (const char c : ace) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                             || c == '.';
        if (!allowed)
            return std::nullopt;
    }
    return QString::fromLatin1(ace).toLower();
}

std::optional<QString> registrableDomain(const QString& host)
{
    const std::optional<QString> ace = aceHost(host);
    if (!ace || ace->startsWith(u'.') || ace->contains(QLatin1String("..")))
        return std::nullopt;
    const QByteArray name = ace->toLatin1();
    const char* registrable = psl_registrable_domain(suffixList(), name.constData());
    if (!registrable)
        return std::nullopt;
    return QString::fromLatin1(registrable);
}

} // namespace orvane
