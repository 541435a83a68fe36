#pragma once

#include "engine/FlagReasons.h"
#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvane {

class EngineClient;

// The reply of GET /feedback/vocabularies: the reason codes the server accepts and the longest note.
struct FeedbackVocabularies {
    QStringList commerce_fact;
    QStringList person_tier;
    // Each code is a half, "_" and a summary reason ("essence_stale").
    std::optional<QStringList> person_summary;
    // In Unicode scalars.
    std::optional<qint64> note_max_length;

    bool operator==(const FeedbackVocabularies&) const = default;

    static json::Decoded<FeedbackVocabularies> decode(const QJsonValue& value);
    // Absent members are left out.
    QJsonObject encode() const;
};

// `text` cut to at most `limit` Unicode scalars without splitting a character, so the result may fall
// short of the limit; a text within the limit comes back unchanged.
QString clampNote(const QString& text, qint64 limit);

// The reasons the flag menus offer, narrowed once per run by the server's vocabulary. The build's own
// lists are the masters: the server can drop reasons but never add or reorder them, and cannot take
// `unspecified` off a non-empty tier or fact list. Lives on the GUI thread; `changed()` follows every
// real change of a published member.
class FeedbackVocabularyStore : public QObject {
    Q_OBJECT
public:
    // Hands the decoded reply, or nothing on any failure, to the completion; it may call it on any thread.
    using Completion = std::function<void(std::optional<FeedbackVocabularies>)>;
    using Fetch = std::function<void(Completion)>;

    explicit FeedbackVocabularyStore(Fetch fetch, QObject* parent = nullptr);

    // The application's store, made on first use on the GUI thread, loading through the shared client.
    static FeedbackVocabularyStore& shared();
    // GET "/feedback/vocabularies" through `client` (10-second class, one resend after a time-out), as the
    // shared store loads. `client` outlives the store.
    static Fetch fetchThrough(EngineClient& client);

    // --- Published ---
    const QList<TierFlagReason>& tierReasons() const { return m_tierReasons; }
    const QList<FactFlagReason>& factReasons() const { return m_factReasons; }
    const QList<SummaryFlagReason>& summaryReasons() const { return m_summaryReasons; }
    bool summaryFlagsOffered() const { return m_summaryFlagsOffered; }
    // Absent: no free-text note is offered.
    const std::optional<qint64>& noteLimit() const { return m_noteLimit; }

    // A load has been started and has not failed.
    bool loaded() const { return m_loaded; }

    // Starts the one load unless one has been started and has not failed.
    void loadIfNeeded();
    // The load's result, from any thread; applied in a later turn of the GUI thread while the store lives.
    // Nothing: the lists stay and the next `loadIfNeeded()` tries again.
    void receive(const std::optional<FeedbackVocabularies>& vocabularies);
    // Narrows the published members to `vocabularies`.
    void apply(const FeedbackVocabularies& vocabularies);

signals:
    void changed();

private:
    static void receiveFor(QPointer<QObject> guard, std::optional<FeedbackVocabularies> vocabularies);
    template <class T>
    void set(T& member, const T& value);

    Fetch m_fetch;
    QList<TierFlagReason> m_tierReasons = allCases<TierFlagReason>();
    QList<FactFlagReason> m_factReasons = allCases<FactFlagReason>();
    QList<SummaryFlagReason> m_summaryReasons = allCases<SummaryFlagReason>();
    bool m_summaryFlagsOffered = true;
    std::optional<qint64> m_noteLimit;
    bool m_loaded = false;
};

} // namespace orvane
