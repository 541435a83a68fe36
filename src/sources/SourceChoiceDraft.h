#pragma once

#include "account/AuthManager.h"
#include "engine/SourceSettings.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvane {

// The wizard's progress in reading what it builds the choice from.
struct SourceChoiceLoad {
    // None while the saved choice is read; then whether it was read.
    std::optional<bool> savedChoice;
    // None while the Gmail accounts are read; then whether that read succeeded.
    std::optional<bool> gmailAccounts;

    bool operator==(const SourceChoiceLoad&) const = default;
};

// One change to Gmail that goes with a saved choice of sources.
struct GmailStep {
    enum class Kind { setSync, connect };

    Kind kind = Kind::connect;
    QString email;   // setSync: the connected account
    bool on = false; // setSync: its new sync value

    static GmailStep setSync(const QString& email, bool on) { return {Kind::setSync, email, on}; }
    static GmailStep connect() { return {}; }

    bool operator==(const GmailStep&) const = default;
};

// The setup wizard's choice of sources under construction: what the saved choice and the Gmail accounts
// suggest, what the wizard preselects, and the rows the user changed by hand, which nothing else overwrites.
struct SourceChoiceDraft {
    static constexpr const char* kGmailKey = "gmail";
    static constexpr const char* kSaveFailedMessage = "Couldn't save your choice. Check your connection and try again.";

    QMap<QString, bool> switches;   // on or off per switch key
    bool gmail = false;             // Gmail wanted, i.e. its sync on
    QMap<QString, bool> gmailFound; // connected accounts as read: address to sync on
    bool gmailFoundSettled = false; // `gmailFound` holds a finished read; no later read replaces it
    QSet<QString> gmailSent;        // addresses an earlier save of this run already sent a sync change to
    QSet<QString> edited;           // switch keys and "gmail" the user changed by hand

    // Every switch off, Gmail off, nothing found, sent or edited.
    SourceChoiceDraft();

    bool operator==(const SourceChoiceDraft&) const = default;

    // Takes the saved choice for every switch the user has not changed, when the account recorded one.
    void adopt(const std::optional<SourceSettings>& saved);
    // Takes the connected accounts as found, unless a settled read was taken already.
    void adopt(const QList<GmailAccountState>& gmailAccounts, bool settled);
    // Turns on the given switch keys and "gmail", skipping edited keys and, without `diskAccess`, the
    // sources behind Full Disk Access. Marks nothing edited.
    void preselect(const QStringList& keys, bool diskAccess);
    // The user's change of one wizard row: every switch of the row's group, marked edited.
    void set(const QString& key, bool on);

    // All six switch keys with their values.
    QMap<QString, bool> sourcesToSave() const;
    // The Gmail changes the choice calls for, given the accounts as they stand now.
    QList<GmailStep> gmailSteps(const QList<GmailAccountState>& accounts) const;

    // Carries out one step and reports once whether it succeeded.
    using GmailApply = std::function<void(const GmailStep& step, std::function<void(bool ok)> done)>;
    // After the sources save (`saved`): starts every Gmail step at once through `apply` (none unless
    // `includeGmail`) and completes once, with no message when all went through.
    void saveGmailChoices(bool saved, bool includeGmail, const QList<GmailAccountState>& accounts,
                          const GmailApply& apply,
                          std::function<void(std::optional<QString> message)> completion) const;

    // "Your sources are saved, but Gmail could not be updated for …" with the addresses sorted.
    static QString gmailFailureMessage(QStringList addresses);
};

} // namespace orvane
