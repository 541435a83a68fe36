#pragma once

#include "engine/EngineStatus.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <utility>

namespace orvane {

// The sources the connected-source list reports, in display order: (id, display name).
const QList<std::pair<QString, QString>>& knownSources();

// A health reply counts as healthy when "status" is exactly the text "ok" or "engine" is the
// Boolean true; any other value or type of either key does not.
bool isHealthyReply(const QJsonObject& reply);

// One entry per known source, in table order, from a status reply in either of its two shapes:
// a "sources" object of per-source objects, or the "sources_connected"/"sources_active" lists
// with "sources_errored".
QList<SourceStatus> connectedSourcesFrom(const QJsonObject& reply);

} // namespace orvane
