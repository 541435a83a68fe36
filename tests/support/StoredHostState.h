#pragma once

#include "HostState.h"
#include "platform/core/KeychainInMemory.h"

#include <QJsonDocument>

#include <optional>

namespace orvane {

// The native host's state as the keychain holds it; none when there is no item or it does not decode.
inline std::optional<HostState> storedHostState(const InMemoryKeychain& keychain)
{
    const auto item = keychain.item(QString::fromLatin1(HostState::service), QString::fromLatin1(HostState::account));
    if (!item)
        return std::nullopt;
    const auto decoded = HostState::decode(QJsonDocument::fromJson(item->data).object());
    return decoded ? std::optional<HostState>(*decoded) : std::nullopt;
}

} // namespace orvane
