#pragma once

#include "commerce/CommerceRunStatusResponse.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// What the user sees of a checkout the shopping agent runs: the stage with one line per step of the route, the
// text of each single step for the running log, and the countdown while the store waits for the user.
// Pure functions of their arguments; any thread.
namespace orvane::PurchaseBlockProgress {

enum class Status { pending, active, done, stopped };

struct Line {
    QString kind; // the stage kind, such as "opening"
    QString text;
    Status status = Status::pending;

    bool operator==(const Line&) const = default;
};

// What a stopped step means.
struct StopOutcome {
    enum class Kind { message, reason, orderPlaced, atPayment, inCart };
    Kind kind = Kind::message;
    QString text; // message: the whole sentence; reason: the reason's copy; empty otherwise

    static StopOutcome message(const QString& text) { return {Kind::message, text}; }
    static StopOutcome reason(const QString& text) { return {Kind::reason, text}; }
    static StopOutcome orderPlaced() { return {Kind::orderPlaced, {}}; }
    static StopOutcome atPayment() { return {Kind::atPayment, {}}; }
    static StopOutcome inCart() { return {Kind::inCart, {}}; }

    bool operator==(const StopOutcome&) const = default;
};

// The store waits for the user until the deadline, in milliseconds since 1970 (none when unknown).
struct Waiting {
    enum class Kind { signIn, humanCheck };
    Kind kind = Kind::signIn;
    QString domain;
    std::optional<qint64> deadlineMs;

    bool operator==(const Waiting&) const = default;
};

struct Stage {
    QString title;
    QList<Line> lines;
    std::optional<Waiting> waiting;
    std::optional<StopOutcome> stop;
    QString note;

    bool operator==(const Stage&) const = default;
};

using ExecutorOrder = CommerceRunStatusResponse::ExecutorOrder;
using Facts = QMap<QString, QString>;

// The spend approved on this computer for the run, as the approval kept here holds it (its grand total and currency).
// What an order is said to go beyond, and the limit a stop at payment names, come from it; only a run with no
// approval kept here falls back on the cap its steps report.
struct Approved {
    QString total;
    QString currency;
    bool operator==(const Approved&) const = default;
};

// The stage kinds of each route, in order: 0 Chrome on this Mac with a one-time Link card, 1 Chrome filling the
// cart for the user to order, 2 a cloud browser.
const std::array<QStringList, 3>& stageKinds();
// Stop reasons meaning the checkout stopped at payment for the user.
const QSet<QString>& paymentStopReasons();

// `route` is 0, 1 or 2; `storeDomain` stands in when no step names a domain.
Stage stageTitle(const QList<ExecutorProgressStep>& steps, int route, const QString& storeDomain,
                 const std::optional<ExecutorOrder>& order, const std::optional<Approved>& approved = std::nullopt);
// The text of one step.
QString waitingText(const QString& kind, const Facts& facts, int route, const QString& storeDomain,
                    const std::optional<ExecutorOrder>& order, const std::optional<Approved>& approved = std::nullopt);
// "m:ss left" until the deadline; none without one, once it has passed, or with under a second left.
std::optional<QString> timeLeftText(std::optional<qint64> deadlineMs, const QDateTime& now);
bool orderPlaced(const std::optional<ExecutorOrder>& order);

// The pieces the above are made of; exposed for tests.
StopOutcome stopOutcome(const Facts& facts, const std::optional<ExecutorOrder>& order,
                        const std::optional<Approved>& approved = std::nullopt);
QString stopText(const Facts& facts, const StopOutcome& outcome, const std::optional<ExecutorOrder>& order,
                 const std::optional<Approved>& approved = std::nullopt);
QString doneText(const QString& kind, const std::optional<Facts>& facts, int route, const QString& domain);
std::optional<QString> orderPlacedText(std::optional<double> total, const std::optional<QString>& currency);

} // namespace orvane::PurchaseBlockProgress
