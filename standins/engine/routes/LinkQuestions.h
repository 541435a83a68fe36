#pragma once

#include "EngineStore.h"
#include "HttpTypes.h"

#include <QJsonObject>
#include <QString>

#include <expected>

namespace orvane::engine {

class EngineService;

// Link's questions to its user, as the stand-in asks them: the agent asks Link (here, the engine) to put a question,
// the user answers it on Link's own pages, and the agent reads the answer. Nothing is approved until the user says so.

// What became of a question at `now`: "waiting", "approved", "refused", or "expired" when nobody answered in time.
QString linkAnswerOf(const LinkApprovalRow& question, qint64 now);

// Puts a new question on `subject` (a device id, or a run id) to the account's user, replacing one not yet answered.
// A device question gets a phrase the user enters on Link's device page.
std::expected<LinkApprovalRow, EngineReply> askLinkUser(EngineService& service, const QString& userId,
                                                        LinkApprovalRow::Kind kind, const QString& subject,
                                                        const QJsonObject& detail = {});

// The page of Link where the question is answered: the device page (where the phrase is entered), or the spend's own.
QString linkPageOf(const EngineService& service, const LinkApprovalRow& question);

// The user's answer, with what it grants: an approved device may use the wallet, an approved spend lets the run's
// order go in. False when the question was answered already; nothing changes then.
std::expected<bool, EngineReply> answerLinkQuestion(EngineService& service, const LinkApprovalRow& question,
                                                    bool approved);

// A phrase as the user may type it ("Amber birch  cobalt"), in the form it was given ("amber-birch-cobalt").
QString normalisedLinkPhrase(const QString& typed);

} // namespace orvane::engine
