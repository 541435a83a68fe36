/*
 * Loads the reason codes and note limit the server accepts and narrows the lists the flag menus
 * show. loadIfNeeded() starts a fetch, its reply is carried to a later GUI turn by receiveFor(),
 * and apply() then filters the build's lists member by member. A failed load clears the loaded
 * mark so that a later call can try again. set() announces real changes, and clampNote() cuts a
 * text to a limit.
 */
#include "flags/FeedbackVocabularyStore.h"

#include "engine/EngineClient.h"
#include "foundation/json/Fields.h"
#include "foundation/log/Log.h"
#include "foundation/queue/GuiTurn.h"
#include "foundation/text/UnicodeText.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace orvane {

namespace {

// Decoding and encoding share this table, so a member added here is both read and written.
const auto kVocabularyFields = json::fields<FeedbackVocabularies>(
    json::required("commerce_fact", &FeedbackVocabularies::commerce_fact),
    json::required("person_tier", &FeedbackVocabularies::person_tier),
    json::optional("person_summary", &FeedbackVocabularies::person_summary),
    json::optional("note_max_length", &FeedbackVocabularies::note_max_length));

// The cases other than `unspecified` whose raw value the server offers, then `unspecified`; none
// when the server offers none of them.
template <FlagReason R>
std::optional<QList<R>> offered(const QStringList& codes)
{
    QList<R> kept;
    // Walking the build's cases keeps their order and ignores unknown codes. The codes for `other`
    // and something unknown give `other`, then `unspecified`.
    for (R reason : allCases<R>()) {
        if (reason != R::unspecified && codes.contains(rawValue(reason)))
            kept.append(reason);
    }
    if (kept.isEmpty())
        return std::nullopt;
    kept.append(R::unspecified);
    return kept;
}

} // namespace

json::Decoded<FeedbackVocabularies> FeedbackVocabularies::decode(const QJsonValue& value)
{
    return kVocabularyFields.decode(value);
}

QJsonObject FeedbackVocabularies::encode() const
{
    return kVocabularyFields.encode(*this);
}

QString clampNote(const QString& text, qint64 limit)
{
    if (scalarCount(text) <= limit)
        return text;
    QString kept;
    qint64 total = 0;
    for (const QString& character : graphemes(text)) {
        // The character is counted before it is kept. With a limit of 4, "abc" and an e with a
        // separate combining accent make 5 scalars, so the result is "abc", 3 long.
        total += scalarCount(character);
        if (total > limit)
            break;
        kept += character;
    }
    return kept;
}

FeedbackVocabularyStore::FeedbackVocabularyStore(Fetch fetch, QObject* parent)
    : QObject(parent)
    , m_fetch(std::move(fetch))
{
}

FeedbackVocabularyStore& FeedbackVocabularyStore::shared()
{
    static FeedbackVocabularyStore* const store = [] {
        Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
        return new FeedbackVocabularyStore(fetchThrough(EngineClient::shared()), QCoreApplication::instance());
    }();
    return *store;
}

FeedbackVocabularyStore::Fetch FeedbackVocabularyStore::fetchThrough(EngineClient& client)
{
    return [&client](Completion done) {
        client.request<FeedbackVocabularies>(QStringLiteral("GET"), QStringLiteral("/feedback/vocabularies"),
                                             std::nullopt, RequestTimeout::s10, true, {},
                                             [done = std::move(done)](RequestOutcome<FeedbackVocabularies> outcome) {
                                                 // A failure of whatever kind becomes an absent
                                                 // value, which lets the store retry later.
                                                 done(outcome ? std::optional(*outcome) : std::nullopt);
                                             });
    };
}

void FeedbackVocabularyStore::loadIfNeeded()
{
    if (m_loaded)
        return;
    // Set before the request, so views appearing meanwhile start no second load.
    m_loaded = true;
    // The completion may outlive the store and run on any thread: it holds the store only through the guard.
    m_fetch([guard = QPointer<QObject>(this)](std::optional<FeedbackVocabularies> vocabularies) {
        receiveFor(guard, std::move(vocabularies));
    });
}

void FeedbackVocabularyStore::receive(const std::optional<FeedbackVocabularies>& vocabularies)
{
    receiveFor(this, vocabularies);
}

void FeedbackVocabularyStore::receiveFor(QPointer<QObject> guard, std::optional<FeedbackVocabularies> vocabularies)
{
    // The guard is followed only inside the GUI turn, as the store may be gone or in use there
    // while a reply arrives on another thread.
    runInLaterGuiTurn(guard, [guard, vocabularies = std::move(vocabularies)] {
        auto* store = static_cast<FeedbackVocabularyStore*>(guard.data());
        if (vocabularies)
            store->apply(*vocabularies);
        else
            store->m_loaded = false;
    });
}

void FeedbackVocabularyStore::apply(const FeedbackVocabularies& vocabularies)
{
    if (const auto tier = offered<TierFlagReason>(vocabularies.person_tier))
        set(m_tierReasons, *tier);
    else
        systemLog(QStringLiteral("[Orvane] feedback vocabulary has no reason this build knows: ")
                  + vocabularies.person_tier.join(u','));

    if (const auto fact = offered<FactFlagReason>(vocabularies.commerce_fact))
        set(m_factReasons, *fact);

    const QStringList summaryCodes = vocabularies.person_summary.value_or(QStringList());
    QList<SummaryFlagReason> summary;
    // A reason stays only if both halves accept it: a code for essence alone does not keep it.
    // When none passes, the list stands as it was, though flags still count as offered if any code
    // came.
    for (SummaryFlagReason reason : allCases<SummaryFlagReason>()) {
        if (summaryCodes.contains(reasonCode(SummaryHalf::essence, reason))
            && summaryCodes.contains(reasonCode(SummaryHalf::recent, reason)))
            summary.append(reason);
    }
    if (!summary.isEmpty())
        set(m_summaryReasons, summary);

    set(m_summaryFlagsOffered, !summaryCodes.isEmpty());

    // A limit of 0 or less counts as absent, which withdraws the note.
    const auto limit = vocabularies.note_max_length;
    set(m_noteLimit, limit && *limit >= 1 ? limit : std::nullopt);
}

template <class T>
void FeedbackVocabularyStore::set(T& member, const T& value)
{
    // Signals per member, so one apply() may emit several times, and a listener called directly
    // can see later members still unchanged.
    if (member == value)
        return;
    member = value;
    emit changed();
}

} // namespace orvane
