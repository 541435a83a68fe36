#pragma once

#include "checkout/ExecutorSigning.h"

#include <QList>
#include <QStringList>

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
        std::optional<QString> linkDeviceID;
        QList<Confirm> confirms;
        QList<Status> statuses;
        QList<Watch> watched;
    };

    std::shared_ptr<State> state = std::make_shared<State>();

    ExecutorSigning seam() const
    {
        ExecutorSigning signing;
        signing.enrolled = [state = state] {
            std::lock_guard lock(state->mutex);
            ++state->enrolledCalls;
            return state->enrolled;
        };
        signing.sign = [state = state](const PurchaseTerms& terms) {
            std::lock_guard lock(state->mutex);
            state->signedTerms.append(terms);
            return state->signAnswer;
        };
        signing.enroll = [state = state](std::function<void(ExecutorSigning::EnrollResult)> completion) {
            state->enrolls.append(std::move(completion));
        };
        signing.confirm = [state = state](const QString& runID, const SignedPurchaseMandate& mandate,
                                          const std::optional<QString>& linkDeviceID,
                                          ExecutorSigning::ConfirmCompletion completion) {
            state->confirms.append({runID, mandate, linkDeviceID, std::move(completion)});
        };
        signing.linkDeviceID = [state = state] { return state->linkDeviceID; };
        signing.status = [state = state](const QString& runID, ExecutorSigning::StatusCompletion completion) {
            state->statuses.append({runID, std::move(completion)});
        };
        signing.watchOrder = [state = state](const QString& runID, const PurchaseTerms& terms) {
            state->watched.append({runID, terms});
        };
        return signing;
    }
};

} // namespace orvane
