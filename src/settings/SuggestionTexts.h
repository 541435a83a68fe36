#pragma once

#include "engine/TextConsentStatus.h"
#include "session/RequestOutcome.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace orvane {

class EngineClient;

// Posted when the user's mobile number has been verified or removed.
inline constexpr const char* mobileNumberChanged = "nembry.mobileNumberChanged";

// A line a text can go to: "+" and 7 to 15 ASCII digits.
bool isTextableLine(const QString& line);

// The sentence shown for a failed save.
QString consentErrorMessage(const RequestError& error, bool turningOn);

// The signed-in account's consent to suggestion texts, as the server keeps it. Each host owns one
// for its life; its card drives the reloads. Replies are matched to the read or save that started
// them and to the account signed in when they arrive; anything stale is dropped. GUI thread only.
class SuggestionTexts : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(RequestOutcome<TextConsentStatus>)>;
    using CurrentAccount = std::function<std::optional<QString>()>;
    using Fetch = std::function<void(Completion)>;
    using Save = std::function<void(bool on, const QString& source, Completion)>;

    SuggestionTexts(QString source, CurrentAccount currentAccount, Fetch fetch, Save save, QObject* parent = nullptr);

    // GET with one resend after a time-out.
    static Fetch liveFetch(EngineClient& client);
    // POST to turn on, DELETE to turn off; never resent.
    static Save liveSave(EngineClient& client);

    // Published.
    const std::optional<TextConsentStatus>& status() const { return m_status; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }

    const QString& source() const { return m_source; }
    const std::optional<QString>& account() const { return m_account; }
    const QUuid& readAttempt() const { return m_readAttempt; }
    const QUuid& saveAttempt() const { return m_saveAttempt; }
    int saves() const { return m_saves; }

    bool isOffered() const;
    bool isOn() const;
    // The service's line, when a text can go to it.
    std::optional<QString> textableLine() const;
    bool canOpenMessages() const;
    // This desktop has a texting app that takes a draft to the service's line.
    bool textingAppHere() const;

    void load();
    void setOn(bool on);
    void reloadIfAccountChanged();
    // After the user comes back from texting: picks up a line just texted.
    void refreshAfterReturn();
    // Opens a text draft "Hi" to the service's line in this desktop's texting app; says so in `error` when none
    // opened.
    void openMessages();

signals:
    // status, busy or error changed.
    void changed();

private:
    void setStatus(const std::optional<TextConsentStatus>& status);
    void setBusy(bool busy);
    void setError(const std::optional<QString>& error);
    bool accountUnchanged() const;

    std::optional<TextConsentStatus> m_status;
    bool m_busy = false;
    std::optional<QString> m_error;
    QString m_source;
    std::optional<QString> m_account;
    QUuid m_readAttempt = QUuid::createUuid();
    QUuid m_saveAttempt = QUuid::createUuid();
    int m_saves = 0;
    CurrentAccount m_currentAccount;
    Fetch m_fetch;
    Save m_save;
};

} // namespace orvane
