#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace orvane {

// The labels that stand for the signed-in user in texts from the server: the address, its local
// part and that part spelled with spaces, and the full name when it has two or more words.
QSet<QString> makeSelfLabels(const std::optional<QString>& email, const QString& fullName);

// The operating-system account's full name as written, trimmed of spaces and tabs; read once.
const QString& accountFullName();
// accountFullName() lower-cased, for the self labels.
const QString& userFullName();

} // namespace orvane
