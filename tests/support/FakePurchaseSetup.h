/*
 * Builds a PurchaseSetup whose functions do no work: each call is stored with its callback, and
 * nothing completes until the test invokes that callback. The seam and the fake share one State,
 * so calls made through the seam show up in the lists the test reads. A check must have been
 * recorded before answerCheck, which takes the last entry and leaves it in the list.
 */
#pragma once

#include "checkout/PurchaseSetup.h"

#include <QList>

#include <memory>

namespace orvane {

// A set-up seam that records every call and keeps its callbacks for the test to answer, in any order.
class FakePurchaseSetup {
public:
    struct Check {
        bool chromeCheckout = false;
        std::function<void(PurchaseSetup::Steps)> completion;
    };
    struct Save {
        CommerceShippingProfile profile;
        std::function<void(bool)> completion;
    };
    struct Connect {
        PurchaseSetup::PromptHandler onPrompt;
        std::function<void(std::optional<QString>)> completion;
    };
    struct State {
        QList<Check> checks;
        QList<Save> saves;
        QList<Connect> connects;
        QList<std::function<void()>> linkChildWatchers;
    };

    // Each function of the seam holds its own reference to this state, so a seam that outlives the
    // fake can still record calls.
    std::shared_ptr<State> state = std::make_shared<State>();

    PurchaseSetup seam() const
    {
        PurchaseSetup setup;
        setup.missing = [state = state](bool chromeCheckout, std::function<void(PurchaseSetup::Steps)> completion) {
            state->checks.append({chromeCheckout, std::move(completion)});
        };
        setup.saveAddress = [state = state](const CommerceShippingProfile& profile,
                                            std::function<void(bool)> completion) {
            state->saves.append({profile, std::move(completion)});
        };
        setup.connectLink = [state = state](PurchaseSetup::PromptHandler onPrompt,
                                            std::function<void(std::optional<QString>)> completion) {
            state->connects.append({std::move(onPrompt), std::move(completion)});
        };
        // The object passed in is ignored and the returned connection is empty, so disconnecting
        // it removes nothing: endLinkChild still calls this watcher.
        setup.watchLinkChild = [state = state](QObject*, std::function<void()> ended) {
            state->linkChildWatchers.append(std::move(ended));
            return QMetaObject::Connection();
        };
        return setup;
    }

    // The Link connection child is gone without its run completing.
    void endLinkChild() const
    {
        // Walks a copy of the list, since a watcher may register another while it runs; that one
        // waits for the next call.
        for (const auto& ended : QList(state->linkChildWatchers))
            ended();
    }

    // Answers the newest check.
    void answerCheck(PurchaseSetup::Steps steps) const { state->checks.last().completion(std::move(steps)); }
};

} // namespace orvane
