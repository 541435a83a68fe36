/*
 * Creates Link's approval questions, tells their state and records their answers, all through the
 * engine's store. askLinkUser saves a row with an expiry time, and linkPageOf gives the address
 * where the user answers it. linkAnswerOf works out the state from the row and the clock, so
 * expiry needs no write of its own. answerLinkQuestion saves the answer together with what it
 * grants, in one transaction.
 */
#include "routes/LinkQuestions.h"

#include "EngineService.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace orvane::engine {

namespace {

// Saved in the row and handed out unchanged by linkAnswerOf, so the status routes report these
// exact words.
const QString kApproved = QStringLiteral("approved");
const QString kRefused = QStringLiteral("refused");

// Three different words the user types on Link's device page.
QString newLinkPhrase()
{
    static const char* const kWords[] = {"amber",  "birch",  "cobalt",  "dune",   "ember",   "fjord",
                                         "harbor", "indigo", "juniper", "lumen",  "maple",   "nectar",
                                         "orchid", "pebble", "quartz",  "raven",  "saffron", "tundra",
                                         "umber",  "violet", "willow",  "yarrow", "zephyr",  "cedar"};
    constexpr int n = int(std::size(kWords));
    auto* rng = QRandomGenerator::system();
    const int first = rng->bounded(n);
    // The step from the first word is 1 to 23, never 0 or a full circle of 24, so the words
    // differ. With first 20 and a draw of 5, it is 26 % 24 = 2.
    const int second = (first + 1 + rng->bounded(n - 1)) % n;
    int third = rng->bounded(n);
    while (third == first || third == second)
        third = rng->bounded(n);
    return QStringLiteral("%1-%2-%3")
        .arg(QLatin1String(kWords[first]), QLatin1String(kWords[second]), QLatin1String(kWords[third]));
}

} // namespace

QString linkAnswerOf(const LinkApprovalRow& question, qint64 now)
{
    if (!question.answer.isEmpty())
        return question.answer;
    // The expiry second itself is too late: with expiresAt 1000, a question waits at 999 and has
    // expired at 1000.
    return question.expiresAt > now ? QStringLiteral("waiting") : QStringLiteral("expired");
}

QString normalisedLinkPhrase(const QString& typed)
{
    static const QRegularExpression separators(QStringLiteral("[\\s\\-]+"));
    // Dropping empty parts removes stray hyphens at either end: "-Amber - birch cobalt" gives
    // "amber-birch-cobalt". Blank input gives an empty string.
    return typed.trimmed().toLower().split(separators, Qt::SkipEmptyParts).join(u'-');
}

std::expected<LinkApprovalRow, EngineReply> askLinkUser(EngineService& service, const QString& userId,
                                                        LinkApprovalRow::Kind kind, const QString& subject,
                                                        const QJsonObject& detail)
{
    LinkApprovalRow question;
    question.id = randomToken();
    question.userId = userId;
    question.kind = kind;
    question.subject = subject;
    question.expiresAt = service.nowSeconds() + service.config().linkApprovalLifetime;
    question.detail = detail;
    if (kind == LinkApprovalRow::Kind::device) {
        // A phrase that names one waiting device only.
        for (int attempt = 0; attempt < 16 && question.phrase.isEmpty(); ++attempt) {
            const QString phrase = newLinkPhrase();
            auto taken = service.store().waitingDeviceApproval(phrase, service.nowSeconds());
            if (!taken)
                return std::unexpected(storageFailure(taken.error()));
            // A phrase already in use leaves the field empty, so the loop draws again, up to 16
            // times in all.
            if (!*taken)
                question.phrase = phrase;
        }
        if (question.phrase.isEmpty())
            return std::unexpected(errorReply(503, QStringLiteral("link_busy"),
                                              QStringLiteral("Link has too many devices waiting. Try again later.")));
    }
    // The first write in this function, so a failure above leaves the store as it was.
    if (auto r = service.store().askLinkApproval(question); !r)
        return std::unexpected(storageFailure(r.error()));
    return question;
}

QString linkPageOf(const EngineService& service, const LinkApprovalRow& question)
{
    // The device address names no question; the phrase finds it.
    if (question.kind == LinkApprovalRow::Kind::device)
        return service.linkSiteOrigin() + QStringLiteral("/device");
    return service.linkSiteOrigin() + QStringLiteral("/spend/") + question.id;
}

std::expected<bool, EngineReply> answerLinkQuestion(EngineService& service, const LinkApprovalRow& question,
                                                    bool approved)
{
    EngineStore& store = service.store();
    std::optional<EngineReply> failure;
    bool answered = false;
    const bool committed = store.transaction([&] {
        auto taken = store.answerLinkApproval(question.id, approved ? kApproved : kRefused);
        if (!taken) {
            failure = storageFailure(taken.error());
            return false;
        }
        // False is no failure: the transaction ends normally and the caller learns that the
        // question was answered before.
        answered = *taken;
        // A refusal grants nothing, so saving the answer is enough.
        if (!answered || !approved)
            return true;
        if (question.kind == LinkApprovalRow::Kind::device) {
            if (auto r = store.grantLinkDevice(question.userId, question.subject, service.nowSeconds()); !r) {
                failure = storageFailure(r.error());
                return false;
            }
            return true;
        }
        const QString kind = QStringLiteral("run");
        auto run = store.commerceRecord(question.userId, kind, question.subject);
        if (!run) {
            failure = storageFailure(run.error());
            return false;
        }
        // Returning false keeps the approval from being saved for a run that no longer exists.
        if (!*run) {
            failure = errorReply(404, QStringLiteral("not_found"), QStringLiteral("That purchase is gone."));
            return false;
        }
        QJsonObject record = **run;
        // askForSpend looks for this mark and then reports "approved" without asking again.
        record.insert(QStringLiteral("link_spend_approved"), true);
        if (auto r = store.putCommerceRecord(question.userId, kind, question.subject, record); !r) {
            failure = storageFailure(r.error());
            return false;
        }
        return true;
    });
    if (failure)
        return std::unexpected(*failure);
    // Reached when the transaction fails without a reply of its own. It must come before the
    // return, since answered may already be true.
    if (!committed)
        return std::unexpected(storageFailure(StoreError{QStringLiteral("the answer was not saved")}));
    return answered;
}

} // namespace orvane::engine
