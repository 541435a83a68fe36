#pragma once

#include <QString>

namespace orvane::engine {

struct EngineConfig {
    // Where the one-time sign-in code is written for the developer to read.
    QString dataDir;
    // The "apikey" that the token endpoint accepts; empty means the database's own key.
    QString anonKey;
    // "iss" of every access token; the app requires an https issuer.
    QString issuer = QStringLiteral("https://engine.orvane.localhost/auth/v1");
    qint64 accessTokenLifetime = 3600; // seconds
    qint64 codeLifetime = 600;         // seconds
    int maxCodeAttempts = 5;
    qsizetype maxBodyBytes = 1024 * 1024;
    // How long a marketplace search runs before its listings are ranked, and a contact before its draft is ready.
    qint64 outreachStepMs = 3000;
    // How long Link waits for its user to answer a device's connection or a spend, in seconds.
    qint64 linkApprovalLifetime = 600;
    // How long each of the shopping agent's steps takes (opening the store, the cart, the address, the card, the
    // order), and how often the engine's clock moves runs on.
    qint64 agentStepMs = 4000;
    qint64 clockTickMs = 200;
};

// The file in the data folder that receives the latest sign-in code.
inline constexpr const char* kSignInCodeFileName = "sign-in-code.json";

} // namespace orvane::engine
