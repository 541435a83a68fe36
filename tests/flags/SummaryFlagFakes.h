#pragma once

#include "flags/SummaryFlagStore.h"

#include "FakeFlagSender.h"

namespace orvane {

// The summary store's send over the fake sender, which records the reason code as the request's reason.
inline SummaryFlagStore::Send fakeSummarySend(FakeFlagSender::Send send)
{
    return [send = std::move(send)](const QString& peerID, const QString& code, const std::optional<QString>& note,
                                    const std::optional<QJsonObject>& displayed, const QString& key,
                                    FlagStore::FlagCompletion done) {
        send(peerID, code, note, displayed, key, std::move(done));
    };
}

} // namespace orvane
