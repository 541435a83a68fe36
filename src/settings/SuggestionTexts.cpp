/*
 * Keeps one account's text-consent status and reaches the server through two injected functions,
 * one to read and one to save. load() and setOn() each tag their request with a fresh QUuid, and a
 * reply is used only if its tag and the account still match. A read that overlapped a save is
 * dropped in favour of the save's own reply. State changes go through setStatus, setBusy and
 * setError, which emit changed() only when the value differs.
 */
#include "settings/SuggestionTexts.h"

#include "engine/EngineClient.h"
#include "engine/TextConsentStatus.h"
#include "foundation/log/Log.h"
#include "platform/gui/MessageComposer.h"
#include "session/JwtClaims.h"

#include <QPointer>

namespace orvane {

namespace {

const QString kTextConsentPath = QStringLiteral("/api/v1/text_consent/suggestions");

} // namespace

// The size counts the plus sign: "+1234567" has 8 characters and passes, "+123456" has 7 and
// fails. The explicit range from '0' to '9' refuses digits of other scripts, which QChar::isDigit
// would accept.
bool isTextableLine(const QString& line)
{
    if (line.size() < 8 || line.size() > 16 || !line.startsWith(u'+'))
        return false;
    for (qsizetype i = 1; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

QString consentErrorMessage(const RequestError& error, bool turningOn)
{
    if (const auto* api = std::get_if<EngineAPIError>(&error)) {
        switch (api->kind) {
        case EngineAPIError::Kind::validationError:
            return api->message;
        case EngineAPIError::Kind::engineOffline:
        case EngineAPIError::Kind::timeout:
            return QStringLiteral("Couldn't reach Nembry. Check your connection and try again.");
        default:
            // Other kinds get the general sentence below, as does an error that is not an
            // EngineAPIError.
            break;
        }
    }
    return turningOn ? QStringLiteral("Couldn't turn on suggestion texts. Try again.")
                     : QStringLiteral("Couldn't turn off suggestion texts. Try again.");
}

SuggestionTexts::SuggestionTexts(QString source, CurrentAccount currentAccount, Fetch fetch, Save save, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_currentAccount(std::move(currentAccount))
    , m_fetch(std::move(fetch))
    , m_save(std::move(save))
{
}

SuggestionTexts::Fetch SuggestionTexts::liveFetch(EngineClient& client)
{
    return [&client](Completion completion) {
        client.request<TextConsentStatus>(QStringLiteral("GET"), kTextConsentPath, std::nullopt, RequestTimeout::s10,
                                          true, {}, std::move(completion));
    };
}

SuggestionTexts::Save SuggestionTexts::liveSave(EngineClient& client)
{
    return [&client](bool on, const QString& source, Completion completion) {
        client.textConsent(on, source, std::move(completion));
    };
}

bool SuggestionTexts::isOffered() const
{
    // After an account switch the old status is still held until load() runs; the account check
    // hides it at once.
    return m_status && m_status->offered && accountUnchanged();
}

bool SuggestionTexts::isOn() const
{
    return m_status && m_status->consented;
}

std::optional<QString> SuggestionTexts::textableLine() const
{
    if (!m_status || !m_status->line || !isTextableLine(*m_status->line))
        return std::nullopt;
    return m_status->line;
}

bool SuggestionTexts::canOpenMessages() const
{
    return isOn() && m_status && !m_status->texted_line && textableLine();
}

void SuggestionTexts::load()
{
    if (!accountUnchanged()) {
        setStatus(std::nullopt);
        // The save's reply will be dropped, so it could not clear the busy flag itself.
        setBusy(false);
        // The reply of a save still out for the previous account must not land.
        m_saveAttempt = QUuid::createUuid();
    }
    const QUuid read = QUuid::createUuid();
    m_readAttempt = read;
    m_account = m_currentAccount();
    setError(std::nullopt);
    const bool busyAtStart = m_busy;
    // m_busy alone misses a save that starts and ends while the read is out: it is false at both
    // ends, but m_saves has gone from, say, 0 to 1, so the read is dropped.
    const int savesAtStart = m_saves;

    QPointer<SuggestionTexts> self(this);
    m_fetch([self, read, busyAtStart, savesAtStart](RequestOutcome<TextConsentStatus> outcome) {
        if (!self || self->m_readAttempt != read || !self->accountUnchanged())
            return;
        // A read that overlapped a save may predate what the save stored.
        if (busyAtStart || self->m_busy || self->m_saves != savesAtStart || !outcome)
            return;
        // A failed read does not get this far: the last status stays and no error is shown.
        self->setStatus(*outcome);
    });
}

void SuggestionTexts::setOn(bool on)
{
    if (m_busy || !isOffered() || on == isOn())
        return;
    const QUuid attempt = QUuid::createUuid();
    // The tag, the count and the busy flag are set before m_save runs, so they hold even if the
    // completion is called from inside it.
    m_saveAttempt = attempt;
    ++m_saves;
    setBusy(true);
    setError(std::nullopt);

    QPointer<SuggestionTexts> self(this);
    m_save(on, m_source, [self, attempt, on](RequestOutcome<TextConsentStatus> outcome) {
        if (!self || self->m_saveAttempt != attempt || !self->accountUnchanged())
            return;
        self->setBusy(false);
        if (outcome)
            self->setStatus(*outcome);
        else
            self->setError(consentErrorMessage(outcome.error(), on));
    });
}

void SuggestionTexts::reloadIfAccountChanged()
{
    if (!accountUnchanged())
        load();
}

void SuggestionTexts::refreshAfterReturn()
{
    // Reloads only while the user's first text is still awaited, so other returns to the app send
    // no request.
    if (canOpenMessages())
        load();
}

bool SuggestionTexts::textingAppHere() const
{
    const std::optional<QString> line = textableLine();
    return line && MessageComposer::current()->draftApp(*line) == DraftApp::texting;
}

void SuggestionTexts::openMessages()
{
    const std::optional<QString> textable = textableLine();
    if (!textable)
        return;
    // A text draft to the line through this desktop's texting app; the user sends it from the phone it is paired
    // with.
    const QString line = *textable;
    setError(std::nullopt);
    QPointer<SuggestionTexts> self(this);
    // Any app reported as opened counts as success; only an empty result sets the error.
    MessageComposer::current()->open(line, QStringLiteral("Hi"), [self, line](std::optional<DraftApp> opened) {
        if (!self || opened)
            return;
        systemLog(QStringLiteral("[Settings] no texting app opened the draft to the service's line"));
        self->setError(QStringLiteral("KDE Connect didn’t open the text. Send “Hi” to ") + line
                       + QStringLiteral(" from your phone."));
    });
}

void SuggestionTexts::setStatus(const std::optional<TextConsentStatus>& status)
{
    if (m_status == status)
        return;
    // Stored before the signal, so a listener that reads status() sees the new value.
    m_status = status;
    emit changed();
}

void SuggestionTexts::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit changed();
}

void SuggestionTexts::setError(const std::optional<QString>& error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit changed();
}

bool SuggestionTexts::accountUnchanged() const
{
    // m_account is set only by load(), so this compares the account of the latest load with the
    // one signed in now.
    return sameAccount(m_account, m_currentAccount());
}

} // namespace orvane
