#pragma once

#include "checkout/ExecutorSigning.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <mutex>

namespace orvane {

// A signing seam that answers as the test sets and records every call. `enrolled` and `sign` may run on any
// thread; the rest keep their completions for the test to answer.
class FakeExecutorSigning {
public:
    struct Confirm {
        QString runID;
        SignedPurchaseMandate mandate;
        std::optional<QString> linkDeviceID;
        ExecutorSigning::ConfirmCompletion completion;
    };
    struct Status {
        QString runID;
        ExecutorSigning::StatusCompletion completion;
    };
    struct Watch {
        QString runID;
        PurchaseTerms terms;
    };
    struct State {
        mutable std::mutex mutex;
        bool enrolled = false;
        int enrolledCalls = 0;
        // A failure of the key library, or one below it (set `OtherError`).
        ExecutorSigning::SignResult signAnswer = std::unexpected(MandateError::notEnrolled());
        QList<PurchaseTerms> signedTerms;
        QList<std::function<void(ExecutorSigning::EnrollResult)>> enrolls;
        // Whether setting the key aside works, and how often it was asked.
        bool retireAnswer = true;
        int retired = 0;
        std::optional<QString> linkDeviceID;
        QList<Confirm> confirms;
        QList<Status> statuses;
        QList<Watch> watched;
    };

    std::shared_ptr<State> state = std::make_shared<State>();

    // The seam holds the state weakly: an approval keeps its seam, and the state keeps the approval's unanswered
    // completions, so a strong hold would keep both alive for ever. Calls after the fake is gone do nothing.
    ExecutorSigning seam() const
    {
        const std::weak_ptr<State> weak = state;
        ExecutorSigning signing;
        signing.enrolled = [weak] {
            const auto state = weak.lock();
            if (!state)
                return false;
            std::lock_guard lock(state->mutex);
            ++state->enrolledCalls;
            return state->enrolled;
        };
        signing.sign = [weak](const PurchaseTerms& terms) -> ExecutorSigning::SignResult {
            const auto state = weak.lock();
            if (!state)
                return std::unexpected(MandateError::notEnrolled());
            std::lock_guard lock(state->mutex);
            state->signedTerms.append(terms);
            return state->signAnswer;
        };
        signing.retireKey = [weak] {
            const auto state = weak.lock();
            if (!state)
                return false;
            std::lock_guard lock(state->mutex);
            ++state->retired;
            return state->retireAnswer;
        };
        signing.enroll = [weak](std::function<void(ExecutorSigning::EnrollResult)> completion) {
            if (const auto state = weak.lock())
                state->enrolls.append(std::move(completion));
        };
        signing.confirm = [weak](const QString& runID, const SignedPurchaseMandate& mandate,
                                 const std::optional<QString>& linkDeviceID,
                                 ExecutorSigning::ConfirmCompletion completion) {
            if (const auto state = weak.lock())
                state->confirms.append({runID, mandate, linkDeviceID, std::move(completion)});
        };
        signing.linkDeviceID = [weak]() -> std::optional<QString> {
            const auto state = weak.lock();
            return state ? state->linkDeviceID : std::nullopt;
        };
        signing.status = [weak](const QString& runID, ExecutorSigning::StatusCompletion completion) {
            if (const auto state = weak.lock())
                state->statuses.append({runID, std::move(completion)});
        };
        signing.watchOrder = [weak](const QString& runID, const PurchaseTerms& terms) {
            if (const auto state = weak.lock())
                state->watched.append({runID, terms});
        };
        // A run handed to the watcher is asked about by it from then on.
        signing.watchesOrder = [weak](const QString& runID) {
            const auto state = weak.lock();
            return state && std::ranges::any_of(state->watched, [&](const Watch& w) { return w.runID == runID; });
        };
        return signing;
    }
};

} // namespace orvane
