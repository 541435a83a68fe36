#pragma once

// The expertise flag store over a FakeFlagSender (link orvane_app).

#include "flags/ExpertiseFlagStore.h"

#include "FakeFlagSender.h"

#include <QJsonObject>

#include <utility>

namespace orvane {

// The store over the fake sender, with the domain carried as the request's "displayed" object.
class RecordedExpertiseFlagStore : public ExpertiseFlagStore {
public:
    RecordedExpertiseFlagStore(FakeFlagSender::Send send, AccountReader account, NotificationBus& bus)
        : ExpertiseFlagStore(
            [send = std::move(send)](const QString& subject, const QString& reason, const std::optional<QString>& note,
                                     const std::optional<QString>& domain, const QString& key, FlagCompletion done) {
                send(subject, reason, note, domain ? std::optional(QJsonObject{{"domain", *domain}}) : std::nullopt,
                     key, std::move(done));
            },
            std::move(account), bus)
    {
    }
};

} // namespace orvane
