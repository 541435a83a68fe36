#pragma once

// One plain sentence for the reason codes a checkout, the shopping agent or a Link spend request stops with, and
// whether a set of codes proves that no order was placed. Pure; any thread.

#include <QList>
#include <QString>
#include <QStringList>

namespace orvane::PurchaseReasonCopy {

// In priority order: when several codes meet, the earliest case wins.
enum class Reason {
    orderUnconfirmed,
    executorQueueUnknown,
    runNotSeen, // the servers don't show the run right now; it is still asked about
    signInTimedOut,
    humanCheckTimedOut,
    humanCheck,
    approvalLapsed,
    overCap,
    agentStopped,
    runUnknown,           // the servers have held no such run for a long while
    runUnknownUnapproved, // the same for a run nothing was approved for
    orderFailed,
    spendLimit,
    linkRateLimited,
    linkDeclined, // the user said no on Link's page
    linkExpired,  // nobody answered on Link's page in time
    linkStopped,
    linkNoCard,
    linkPending,
    linkSetup,
    linkOtherMac,
    needsYouAtStore,
    outOfStock,
    price,
    item,
    cart,
    linkNotReady,
    linkConnect,
    linkReconnect,
    linkWrongCredential,
    notAvailableHere,
    generic,
};

// Every case, in priority order.
const QList<Reason>& allCases();

// The case whose row lists `code`, matched exactly (no trimming, no case folding); `generic` for any other code.
Reason reason(const QString& code);

// The sentence shown for `reason`.
QString copy(Reason reason);

// The sentence of the most important reason among `codes`; the order of the codes never matters, and an empty list
// reads as `generic`.
QString copy(const QStringList& codes);

// True when the codes prove no order was placed: none of them says the order may have gone in, or waits in Link.
bool orderSurelyNotPlaced(const QStringList& codes);

// True when a blocked run proves no order was placed: neither its blocker codes nor its safety status says the order
// may have gone in (a block with no codes may still carry "order_pressed"), or waits in Link. Every place that reads a
// block as an end reads it by this one rule.
bool blockedWithoutOrder(const QStringList& codes, const QString& safetyStatus);

} // namespace orvane::PurchaseReasonCopy
