#pragma once

#include <QString>

namespace orvane::engine {

class EngineService;

// Stands in for the e-mail or text message: the code goes to the engine's log and to the private code file in its
// data folder, as {recipientKey: recipient, "code": code, "expires_at": expiresAt}.
void deliverCode(const EngineService& service, const QString& recipientKey, const QString& recipient,
                 const QString& code, qint64 expiresAt);

} // namespace orvane::engine
