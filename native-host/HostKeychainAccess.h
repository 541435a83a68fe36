#pragma once

#include "mandate/MandateError.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

namespace orvane {

// Reading and claiming keychain items as the host's stores use them. A claim is true only for the
// caller whose deletion removed the item: that is the one-time hand-over.
using KeychainItemRead = std::function<std::expected<std::optional<QByteArray>, MandateError>(const QString& account)>;
using KeychainItemClaim = std::function<std::expected<bool, MandateError>(const QString& account)>;
using KeychainServiceRead = std::function<std::expected<std::optional<QByteArray>, MandateError>(
    const QString& service, const QString& account)>;
using KeychainServiceClaim =
    std::function<std::expected<bool, MandateError>(const QString& service, const QString& account)>;

// Canonical lower-case text of a UUID given as text; absent when it is not one.
std::optional<QString> lowerCaseUuid(const QString& text);

} // namespace orvane
