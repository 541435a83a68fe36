#include "agent/SafeURLOpener.h"

#include "foundation/log/Log.h"
#include "platform/gui/MessageComposer.h"
#include "platform/gui/Workspace.h"

#include <QSet>

namespace orvane {

namespace {

const QSet<QString>& allowedSchemes()
{
    static const QSet<QString> schemes{QStringLiteral("https"), QStringLiteral("mailto")};
    return schemes;
}

bool isSchemeStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isSchemeChar(QChar c)
{
    return isSchemeStart(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

bool openWithScheme(const QString& scheme, const QString& text, const QUrl& url, Workspace& workspace)
{
    if (scheme.compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0) {
        // A mail link reaches the mail app as the draft it describes, never with the copies or attachments it may
        // also name.
        const std::optional<MailDraft> draft = MailDraft::fromLink(text);
        if (draft)
            return workspace.openUrl(draft->url());
        systemLog(QStringLiteral("SafeURLOpener: refused a mail link without one plain address"));
        return false;
    }
    if (!scheme.isEmpty() && allowedSchemes().contains(scheme.toLower()))
        return workspace.openUrl(url);
    systemLog(QStringLiteral("SafeURLOpener: refused URL with disallowed scheme: ")
              + (scheme.isEmpty() ? QStringLiteral("(none)") : scheme));
    return false;
}

} // namespace

QString SafeURLOpener::schemeAsWritten(const QString& url)
{
    // RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    if (url.isEmpty() || !isSchemeStart(url.front()))
        return {};
    for (qsizetype i = 1; i < url.size(); ++i) {
        const QChar c = url.at(i);
        if (c == u':')
            return url.left(i);
        if (!isSchemeChar(c))
            return {};
    }
    return {};
}

bool SafeURLOpener::open(const QString& url)
{
    return open(url, *Workspace::current());
}

bool SafeURLOpener::open(const QString& url, Workspace& workspace)
{
    return openWithScheme(schemeAsWritten(url), url, QUrl(url), workspace);
}

bool SafeURLOpener::open(const QUrl& url)
{
    return openWithScheme(url.scheme(), url.toString(QUrl::FullyEncoded), url, *Workspace::current());
}

} // namespace orvane
