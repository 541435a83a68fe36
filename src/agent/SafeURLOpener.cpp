/*
 * Judges links by their scheme and hands the permitted ones to the workspace. The open overloads
 * and the refusal sentence rest on one shared verdict, so what the user is told agrees with what
 * opening does. The text overloads read the scheme from the string itself, while the QUrl overload
 * takes the parsed scheme and turns the URL back into text for the mail check.
 */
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

// A scheme longer than this is not named in a sentence: no scheme a user knows is.
constexpr qsizetype kLongestSchemeShown = 16;

enum class Refusal { none, mailWithoutAddress, scheme };

// Mail links are settled before the set is consulted, so the scheme alone never admits one: its
// text must also parse into a draft. An empty scheme falls through to `scheme`.
Refusal refusalOf(const QString& scheme, const QString& text)
{
    if (scheme.compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0)
        return MailDraft::fromLink(text) ? Refusal::none : Refusal::mailWithoutAddress;
    if (!scheme.isEmpty() && allowedSchemes().contains(scheme.toLower()))
        return Refusal::none;
    return Refusal::scheme;
}

bool openWithScheme(const QString& scheme, const QString& text, const QUrl& url, Workspace& workspace)
{
    switch (refusalOf(scheme, text)) {
    case Refusal::none:
        break;
    case Refusal::mailWithoutAddress:
        systemLog(QStringLiteral("SafeURLOpener: refused a mail link without one plain address"));
        return false;
    case Refusal::scheme:
        systemLog(QStringLiteral("SafeURLOpener: refused URL with disallowed scheme: ")
                  + (scheme.isEmpty() ? QStringLiteral("(none)") : scheme));
        return false;
    }
    // Only a verdict of `none` gets this far, which for mailto means fromLink has already given a
    // draft for this same text. The dereference below depends on that.
    if (scheme.compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0) {
        // A mail link reaches the mail app as the draft it describes, never with the copies or attachments it may
        // also name.
        return workspace.openUrl(MailDraft::fromLink(text)->url());
    }
    return workspace.openUrl(url);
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

std::optional<QString> SafeURLOpener::refusal(const QString& url)
{
    const QString scheme = schemeAsWritten(url);
    switch (refusalOf(scheme, url)) {
    case Refusal::none:
        return std::nullopt;
    case Refusal::mailWithoutAddress:
        return QStringLiteral("Nembry didn’t open that link: it isn’t a mail link to one plain address.");
    case Refusal::scheme:
        break;
    }
    // A scheme of 16 characters is still named in the sentence; one of 17, or none at all, gets
    // the general wording.
    if (scheme.isEmpty() || scheme.size() > kLongestSchemeShown)
        return QStringLiteral("Nembry didn’t open that link: it isn’t a web address.");
    return QStringLiteral("Nembry didn’t open that link: it starts with “") + scheme
           + QStringLiteral(":”, and Nembry opens only web pages (https) and mail links.");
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
