#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace orvane {

// The object a test's JSON literal spells (empty when it is not one).
inline QJsonObject jsonObject(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace orvane
