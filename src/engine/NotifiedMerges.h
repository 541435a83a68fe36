#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

class Defaults;

// The merge suggestions already notified to one account ("notifiedMerges." + user id, a list of merge ids). Kept
// across starts and sign-ins, so a question still waiting for its answer is notified once; the account's deletion
// drops it.
QSet<QString> loadNotifiedMerges(const std::optional<QString>& userID, const Defaults& defaults);
// Stores `notified`, or `listed` (what the server lists now) once `notified` holds more than 300; nothing without
// an account.
void saveNotifiedMerges(const std::optional<QString>& userID, const QSet<QString>& notified, const QStringList& listed,
                        Defaults& defaults);
void forgetNotifiedMerges(const std::optional<QString>& userID, Defaults& defaults);

} // namespace orvane
