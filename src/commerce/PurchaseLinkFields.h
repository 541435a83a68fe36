#pragma once

#include <QJsonObject>
#include <QStringList>

namespace orvane::PurchaseLinkDelivery {

// The members a run step adds to ask for a purchase link for the user's phone: nothing when not `enabled`; else
// "want_go_link" true and "own_handles", the handles trimmed, without empty ones or ones over 320 Unicode scalars,
// at most the first 32.
QJsonObject requestFields(bool enabled, const QStringList& handles);

} // namespace orvane::PurchaseLinkDelivery
