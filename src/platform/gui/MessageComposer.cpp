/*
 * Turns a recipient and text, or a ready mail draft, into an "sms:" or "mailto:" URL and hands it
 * to the desktop's opener in a child process. open() picks the app by the form of the recipient
 * and openMail() goes straight to mail; both meet in launch(), which reports the result through a
 * callback. Links from elsewhere enter through MailDraft::fromLink(), which reduces them to a
 * checked address, a subject and a body before url() builds a new link from those parts.
 */
#include "platform/gui/MessageComposer.h"

#include "foundation/log/Log.h"
#include "platform/Replaceable.h"
#include "platform/gui/Workspace.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace orvane {

namespace {

const QString kTextingScheme = QStringLiteral("sms");
const QString kMailScheme = QStringLiteral("mailto");

Replaceable<MessageComposer>& installedMessageComposer()
{
    static Replaceable<MessageComposer> composer(&MessageComposer::live);
    return composer;
}

bool isPhoneNumber(const QString& recipient)
{
    // The "@" alone decides, so a bare name or an empty string is treated as a number too.
    return !recipient.contains(u'@');
}

bool hasHandler(const QString& scheme)
{
    return DesktopWorkspace().hasHandler(QStringLiteral("x-scheme-handler/") + scheme);
}

bool isAsciiAlphanumeric(QChar c)
{
    // Spelled out because QChar's own letter and digit tests also accept characters outside ASCII,
    // such as "é".
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Dot-separated parts, none empty, each of `allowed` characters.
template <class Allowed>
bool isDotted(QStringView text, qsizetype longestPart, Allowed allowed)
{
    // split() keeps empty parts, so "a..b" yields "a", "" and "b" and is refused, as are a leading
    // and a trailing dot.
    for (QStringView part : text.split(u'.')) {
        if (part.isEmpty() || part.size() > longestPart || !std::ranges::all_of(part, allowed))
            return false;
    }
    return true;
}

// A line of its own: no line breaks or other control characters.
QString oneLine(QString text)
{
    for (QChar& c : text) {
        // A space instead of removal keeps the words apart: a decoded "%0D%0A" between two words
        // becomes two spaces.
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return text;
}

// Text with its line breaks and tabs, without other control characters.
QString withoutControls(QString text)
{
    text.removeIf(
        [](QChar c) { return c.category() == QChar::Other_Control && c != u'\n' && c != u'\r' && c != u'\t'; });
    return text;
}

} // namespace

QString draftAppName(DraftApp app)
{
    return app == DraftApp::texting ? QStringLiteral("KDE Connect") : QStringLiteral("your mail app");
}

bool MailDraft::isPlainAddress(const QString& address)
{
    constexpr qsizetype kLongestLocalPart = 64;
    constexpr qsizetype kLongestDomain = 253;
    constexpr qsizetype kLongestLabel = 63;
    const qsizetype at = address.indexOf(u'@');
    // Refuses a missing "@" (-1), an empty local part (0) and a second "@".
    if (at <= 0 || at != address.lastIndexOf(u'@'))
        return false;
    const QStringView local = QStringView(address).left(at);
    const QStringView domain = QStringView(address).mid(at + 1);
    const auto localChar = [](QChar c) { return isAsciiAlphanumeric(c) || c == u'_' || c == u'+' || c == u'-'; };
    const auto labelChar = [](QChar c) { return isAsciiAlphanumeric(c) || c == u'-'; };
    return local.size() <= kLongestLocalPart && isDotted(local, kLongestLocalPart, localChar)
           && domain.size() <= kLongestDomain && domain.contains(u'.') && isDotted(domain, kLongestLabel, labelChar)
           && std::ranges::none_of(domain.split(u'.'),
                                   [](QStringView label) { return label.startsWith(u'-') || label.endsWith(u'-'); });
}

std::optional<MailDraft> MailDraft::fromLink(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != kMailScheme)
        return std::nullopt;
    // The link's own recipient only: a list, or recipients and copies in its headers, are not taken.
    const QString address = url.path(QUrl::FullyDecoded);
    // The path was decoded first, so a comma or space written as "%2C" or "%20" is seen here as
    // itself and refused.
    if (!isPlainAddress(address))
        return std::nullopt;
    const QUrlQuery query(url);
    const auto item = [&query](const QString& name) {
        // The first of each, as written: "+" is a plus in a mail link.
        for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
            // Header names in a mail link ignore case, so "Subject=" counts; a missing one gives
            // an empty string, which url() leaves out.
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return QString();
    };
    return MailDraft{address, oneLine(item(QStringLiteral("subject"))), withoutControls(item(QStringLiteral("body")))};
}

QUrl MailDraft::url() const
{
    // Built as text, like every draft here: nothing in the subject or body can add a part of its own.
    QString text = kMailScheme + u':' + QString::fromLatin1(QUrl::toPercentEncoding(address, "@+"));
    QChar separator = u'?';
    for (const auto& [name, value] :
         {std::pair{QStringLiteral("subject"), &subject}, std::pair{QStringLiteral("body"), &body}}) {
        if (value->isEmpty())
            continue;
        // No characters are exempted here, unlike in the address: the subject "A&B+C" becomes
        // "A%26B%2BC" and stays one value.
        text += separator + name + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(*value));
        separator = u'&';
    }
    return QUrl(text, QUrl::StrictMode);
}

std::optional<DraftApp> MessageComposer::draftAppFor(const std::optional<QString>& recipient, bool textingHandler,
                                                     bool mailHandler)
{
    const DraftApp app = recipient && isPhoneNumber(*recipient) ? DraftApp::texting : DraftApp::mail;
    const bool handled = app == DraftApp::texting ? textingHandler : mailHandler;
    return handled ? std::optional(app) : std::nullopt;
}

QUrl MessageComposer::draftURL(DraftApp app, const std::optional<QString>& recipient, const QString& text)
{
    // Built as text so that nothing in the recipient or the text can add a part of its own to the address. A
    // number keeps only what is dialled.
    QString who = recipient.value_or(QString()).trimmed();
    // "+1 555-0100" becomes "+15550100"; a mail address is left as trimmed.
    if (app == DraftApp::texting)
        who.removeIf([](QChar c) { return !c.isDigit() && c != u'+'; });
    const QByteArray to = QUrl::toPercentEncoding(who, "+@");
    const QByteArray body = QUrl::toPercentEncoding(text);
    const QString scheme = app == DraftApp::texting ? kTextingScheme : kMailScheme;
    // "?body=" is written even for empty text, and no recipient gives "mailto:?body=Hi".
    return QUrl(scheme + u':' + QString::fromLatin1(to) + QStringLiteral("?body=") + QString::fromLatin1(body),
                QUrl::StrictMode);
}

std::shared_ptr<MessageComposer> MessageComposer::live()
{
    static const std::shared_ptr<MessageComposer> desktop = std::make_shared<DesktopMessageComposer>();
    return desktop;
}

std::shared_ptr<MessageComposer> MessageComposer::current()
{
    return installedMessageComposer().get();
}

std::shared_ptr<MessageComposer> MessageComposer::setCurrent(std::shared_ptr<MessageComposer> composer)
{
    return installedMessageComposer().replace(std::move(composer));
}

DesktopMessageComposer::DesktopMessageComposer(std::chrono::milliseconds settle)
    : m_settle(settle)
{
}

std::optional<DraftApp> DesktopMessageComposer::draftApp(const std::optional<QString>& recipient) const
{
    const bool phone = recipient && isPhoneNumber(*recipient);
    // The short-circuit looks up just the handler this recipient needs. The other flag is then
    // false, which does not matter: draftAppFor() makes the same phone test and never reads it.
    return draftAppFor(recipient, phone && hasHandler(kTextingScheme), !phone && hasHandler(kMailScheme));
}

void DesktopMessageComposer::open(const std::optional<QString>& recipient, const QString& text, Opened opened)
{
    const std::optional<DraftApp> app = draftApp(recipient);
    if (!app) {
        // Deferred to the event loop, so the callback runs after open() has returned.
        QTimer::singleShot(0, QCoreApplication::instance(), [opened = std::move(opened)] { opened(std::nullopt); });
        return;
    }
    const QUrl url = draftURL(*app, recipient, text);
    launch(*app, *app == DraftApp::texting ? QStringLiteral("xdg-open") : QStringLiteral("xdg-email"), url,
           std::move(opened));
}

void DesktopMessageComposer::openMail(const MailDraft& draft, Opened opened)
{
    // The address is checked again because a MailDraft can be filled in directly, without
    // fromLink().
    if (!MailDraft::isPlainAddress(draft.address) || !hasHandler(kMailScheme)) {
        QTimer::singleShot(0, QCoreApplication::instance(), [opened = std::move(opened)] { opened(std::nullopt); });
        return;
    }
    launch(DraftApp::mail, QStringLiteral("xdg-email"), draft.url(), std::move(opened));
}

void DesktopMessageComposer::launch(DraftApp app, const QString& program, const QUrl& url, Opened opened)
{
    // The process outlives a slow handler: it goes once it has ended, whoever answered first.
    auto* process = new QProcess(QCoreApplication::instance());
    // Shared by the three handlers below, so that the first to answer empties it for the others.
    auto answer = std::make_shared<Opened>(std::move(opened));
    const auto tell = [answer](std::optional<DraftApp> result) {
        if (!*answer)
            return;
        // Emptied before the call, so an event handled while the callback runs cannot answer a
        // second time.
        const Opened once = std::exchange(*answer, nullptr);
        once(result);
    };
    process->setProgram(program);
    // One argument passed without a shell, so nothing in the URL is split or expanded on the way
    // to the program.
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, app, tell](int code, QProcess::ExitStatus status) {
                         // With the default settle time, a clean exit after 400 ms answers at
                         // once. Exit code 1 after 5 s is only logged, as the draft was reported
                         // open at 3 s.
                         const bool ok = status == QProcess::NormalExit && code == 0;
                         if (!ok)
                             systemLog(QStringLiteral("[Drafts] ") + process->program() + QStringLiteral(" ended with ")
                                       + QString::number(code));
                         tell(ok ? std::optional(app) : std::nullopt);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, tell](QProcess::ProcessError error) {
        // A failed start is the error that finished() does not follow, so it must answer and
        // delete the process itself; after a crash finished() does both.
        if (error != QProcess::FailedToStart)
            return;
        systemLog(QStringLiteral("[Drafts] could not start ") + process->program());
        tell(std::nullopt);
        process->deleteLater();
    });
    // In a desktop without its own opener, xdg-utils waits for the handler itself: running on means its window is up.
    QTimer::singleShot(m_settle, process, [app, tell] { tell(app); });
    // Started last, with the handlers connected, so that an early failure is not missed.
    process->start();
}

} // namespace orvane
