/*
 * Derives a fixed name for an account at one API deployment by hashing its identity with a
 * normalised base URL. The token yields issuer and user id; the URL is cut into parts, its
 * authority cut further, and a canonical origin rebuilt from the pieces. A step that cannot make
 * sense of its input answers nullopt, and ownerKey() passes that on. Any change to the normalised
 * text changes the hash, and with it the name under which the account's data is known.
 */
#include "account/OwnerKey.h"

#include "session/AuthSessionStore.h"

#include <QCryptographicHash>

namespace orvane {

namespace {

// The five parts of a URI reference, split as RFC 3986 Appendix B does:
//   ^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?
// Nothing is decoded or reshaped; absent and empty stay apart.
struct UriParts {
    // All parts are views into the text given to splitUri(), so they are valid only while that
    // text lives unchanged.
    std::optional<QStringView> scheme;
    std::optional<QStringView> authority;
    QStringView path;
    std::optional<QStringView> query;
    std::optional<QStringView> fragment;
};

// Index of the first stop character at or after `from`, or the text's size when there is none.
// Callers therefore compare with size() before they read the character there.
qsizetype scanUntil(QStringView text, qsizetype from, QStringView stops)
{
    while (from < text.size() && !stops.contains(text.at(from)))
        ++from;
    return from;
}

UriParts splitUri(QStringView text)
{
    UriParts parts;
    qsizetype at = 0;
    const qsizetype schemeEnd = scanUntil(text, 0, u":/?#");
    // The scan must have stopped at ":" itself: "a/b:c" stops at the slash and has no scheme, and
    // a leading ":" gives none either.
    if (schemeEnd > 0 && schemeEnd < text.size() && text.at(schemeEnd) == u':') {
        parts.scheme = text.first(schemeEnd);
        at = schemeEnd + 1;
    }
    if (text.sliced(at).startsWith(u"//")) {
        const qsizetype end = scanUntil(text, at + 2, u"/?#");
        parts.authority = text.sliced(at + 2, end - at - 2);
        at = end;
    }
    const qsizetype pathEnd = scanUntil(text, at, u"?#");
    parts.path = text.sliced(at, pathEnd - at);
    at = pathEnd;
    if (at < text.size() && text.at(at) == u'?') {
        const qsizetype end = scanUntil(text, at + 1, u"#");
        parts.query = text.sliced(at + 1, end - at - 1);
        at = end;
    }
    // The fragment takes all that is left, further "#" characters included.
    if (at < text.size() && text.at(at) == u'#')
        parts.fragment = text.sliced(at + 1);
    return parts;
}

// authority = [ userinfo "@" ] host [ ":" port ], with userinfo = user [ ":" password ].
struct Authority {
    std::optional<QStringView> user;
    std::optional<QStringView> password;
    // An IPv6 host keeps its brackets here; normalizedAPIOrigin() deals with them.
    QStringView host;
    std::optional<quint32> port; // absent also for an empty port ("host:")
};

std::optional<Authority> splitAuthority(QStringView authority)
{
    Authority parts;
    QStringView hostAndPort = authority;
    if (const qsizetype at = authority.indexOf(u'@'); at >= 0) {
        const QStringView userinfo = authority.first(at);
        hostAndPort = authority.sliced(at + 1);
        // Neither userinfo nor host may hold a bare "@".
        if (hostAndPort.contains(u'@'))
            return std::nullopt;
        // Only the first colon separates, so "u:p:q" is user "u" with password "p:q".
        const qsizetype colon = userinfo.indexOf(u':');
        parts.user = colon < 0 ? userinfo : userinfo.first(colon);
        if (colon >= 0)
            parts.password = userinfo.sliced(colon + 1);
    }

    QStringView portText;
    // Colons inside the brackets belong to the address: "[::1]:8080" gives host "[::1]" and port
    // text "8080", while "[::1]x" is rejected.
    if (hostAndPort.startsWith(u'[')) {
        const qsizetype close = hostAndPort.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        parts.host = hostAndPort.first(close + 1);
        const QStringView rest = hostAndPort.sliced(close + 1);
        if (!rest.isEmpty() && rest.front() != u':')
            return std::nullopt;
        if (!rest.isEmpty())
            portText = rest.sliced(1);
    } else {
        // A registered name or IPv4 address holds no ":".
        const qsizetype colon = hostAndPort.indexOf(u':');
        // With more than one colon the rest lands in the port text, as "a:1:2" gives "1:2", and
        // the digit check below rejects it.
        parts.host = colon < 0 ? hostAndPort : hostAndPort.first(colon);
        if (colon >= 0)
            portText = hostAndPort.sliced(colon + 1);
    }

    if (!portText.isEmpty()) {
        quint32 port = 0;
        for (const QChar c : portText) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            port = port * 10 + quint32(c.unicode() - u'0');
            // Tested after each digit, so the value before the next step is at most 65535 and the
            // multiplication cannot overflow, however long the text. Leading zeros pass: "00443"
            // is 443.
            if (port > 65535)
                return std::nullopt;
        }
        parts.port = port;
    }
    return parts;
}

bool absentOrEmpty(const std::optional<QStringView>& part)
{
    return !part || part->isEmpty();
}

} // namespace

// Absent only when there is no bar. Either side may be empty: "x|" gives issuer "x" and an empty
// user id.
std::optional<AccountIdentityParts> splitAccountIdentity(const QString& identity)
{
    const qsizetype bar = identity.lastIndexOf(QLatin1Char('|'));
    if (bar < 0)
        return std::nullopt;
    return AccountIdentityParts{identity.left(bar), identity.mid(bar + 1)};
}

std::optional<QString> normalizedAPIOrigin(const QString& text)
{
    const UriParts uri = splitUri(text);
    if (!uri.scheme || !uri.authority)
        return std::nullopt;
    const QString scheme = uri.scheme->toString().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    const auto authority = splitAuthority(*uri.authority);
    if (!authority)
        return std::nullopt;
    QString host = authority->host.toString().toLower();
    if (host.isEmpty())
        return std::nullopt;
    if (!absentOrEmpty(authority->user) || !absentOrEmpty(authority->password) || !absentOrEmpty(uri.query)
        || !absentOrEmpty(uri.fragment))
        return std::nullopt;

    // Brackets come off first and return only if the host holds a colon, so "[::1]" stays as it is
    // and "[h]" becomes "h".
    if (host.size() >= 2 && host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');

    QString port;
    if (const auto number = authority->port; number && *number != 0) {
        // A port is default only for its own scheme: 443 under http is kept.
        const bool isDefault = (scheme == QLatin1String("https") && *number == 443)
                               || (scheme == QLatin1String("http") && *number == 80);
        if (!isDefault)
            port = QLatin1Char(':') + QString::number(*number);
    }

    // Only trailing slashes go, and a path of "/" becomes empty, so a URL with or without it gives
    // one origin. Letter case stays, unlike in the host.
    QStringView path = uri.path;
    while (path.endsWith(u'/'))
        path.chop(1);

    return scheme + QStringLiteral("://") + host + port + path.toString();
}

std::optional<QString> ownerKey(const QString& accessToken, const QString& apiBaseURL)
{
    const auto identity = AuthSessionStore::accountIdentity(accessToken);
    if (!identity)
        return std::nullopt;
    const auto parts = splitAccountIdentity(*identity);
    if (!parts)
        return std::nullopt;
    const auto origin = normalizedAPIOrigin(apiBaseURL);
    if (!origin)
        return std::nullopt;
    // The line feeds mark where each field ends: without them issuer "a" with user "bc" would hash
    // the same as "ab" with "c". Of the token only the identity enters, and its case is not
    // folded.
    const QString input = parts->issuer + QLatin1Char('\n') + parts->userID + QLatin1Char('\n') + *origin;
    return QString::fromLatin1(QCryptographicHash::hash(input.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace orvane
