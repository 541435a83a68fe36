#pragma once

#include "HostState.h"
#include "HostWire.h"
#include "LinkCard.h"
#include "LoginCode.h"
#include "UsedLoginCode.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <optional>

namespace orvane {

// Turns one request body into one reply body. Releases nothing without a mandate that the purchase
// gate verifies against this machine's enrolled key and the job at hand. One instance per process;
// it remembers the cards it took and the runs whose card number it handed out.
class NativeHost {
public:
    // Everything from the outside world: keychain, files, clock.
    struct Dependencies {
        // The host state; nullopt when there is none. A failure (keychain, undecodable) is an error.
        std::function<std::expected<std::optional<HostState>, MandateError>()> state;
        std::function<LinkCardStore(const HostState&)> cards;
        std::function<std::expected<PurchaseGate, HostRefusal>(const HostState&)> gate;
        std::function<LoginCodeStore(const HostState&)> codes;
        // Records a handed-out sign-in code; failures are dropped.
        std::function<void(const UsedLoginCode&)> codeUsed;
        // Seconds since 1970, with fractions.
        std::function<double()> now;

        static QString pressPermitDirectory();
        static QString usedLoginCodeDirectory();
        static Dependencies live();
    };

    static const QStringList& requestTypes();
    static const QStringList& profileFields();
    static const QStringList& cardParts();

    NativeHost(QString callerOrigin, Dependencies dependencies);

    // Never fails: every problem is a refusal.
    QByteArray reply(const QByteArray& request);

private:
    struct Context {
        const HostRequest& request;
        const HostJob& job;
        const HostState& state;
        QString runKey;
    };

    std::expected<HostReply, HostRefusal> handle(const HostRequest& request);
    std::expected<QString, HostRefusal> profile(const Context& c);
    std::expected<PurchaseMandate, HostRefusal> authorizeCard(const Context& c);
    std::expected<QString, HostRefusal> cardPart(const Context& c, const PurchaseMandate& mandate);
    std::expected<HostPermit, HostRefusal> pressPermit(const Context& c);
    std::expected<QString, HostRefusal> loginCode(const Context& c);

    qint64 secondsNow() const;

    QString m_callerOrigin;
    Dependencies m_dependencies;
    QHash<QString, std::optional<LinkCard>> m_released; // run key → card taken from the keychain
    QSet<QString> m_numberReleased;                     // run keys whose number was handed out
    QByteArray m_reply;                                 // the last reply's bytes
};

} // namespace orvane
