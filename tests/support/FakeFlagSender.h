#pragma once

#include "engine/FlagOutcome.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orvane {

// Stands in for a flag store's send and its account reader: records every send and completes each one
// by hand, in any order, with any outcome. The functions it hands out may outlive it.
class FakeFlagSender {
public:
    using Completion = std::function<void(FlagOutcome)>;
    using Send = std::function<void(const QString& subject, const std::optional<QString>& reason,
                                    const std::optional<QString>& note, const std::optional<QJsonObject>& displayed,
                                    const QString& key, Completion completion)>;

    struct Sent {
        QString subject;
        std::optional<QString> reason;
        std::optional<QString> note;
        std::optional<QJsonObject> displayed;
        QString key;

        bool operator==(const Sent&) const = default;
    };

    // The store's send: records the call and keeps its completion.
    Send send() const
    {
        return [state = m_state](const QString& subject, const std::optional<QString>& reason,
                                 const std::optional<QString>& note, const std::optional<QJsonObject>& displayed,
                                 const QString& key, Completion completion) {
            state->sent.append({subject, reason, note, displayed, key});
            state->completions.append(std::move(completion));
        };
    }

    // The store's account reader: the account set here.
    std::function<std::optional<QString>()> accountReader() const
    {
        return [state = m_state] { return state->account; };
    }
    void setAccount(const std::optional<QString>& account) { m_state->account = account; }

    const QList<Sent>& sent() const { return m_state->sent; }
    // Calls the completion of send `index` (in the order sent); each one once.
    void complete(qsizetype index, FlagOutcome outcome)
    {
        Completion completion = std::exchange(m_state->completions[index], Completion());
        if (completion)
            completion(outcome);
    }

private:
    struct State {
        std::optional<QString> account;
        QList<Sent> sent;
        QList<Completion> completions;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace orvane
