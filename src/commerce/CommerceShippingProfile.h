#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QString>

namespace orvane {

// The checkout details the shopping agent uses. Every field is required, and an empty text is a valid value of each.
struct CommerceShippingProfile {
    QString email;
    QString firstName;
    QString lastName;
    QString address1;
    QString address2;
    QString city;
    QString province;
    QString country;
    QString zip;

    // The body of the save: always all nine members, texts as they stand (no trimming, no checks).
    QJsonObject requestBody() const;

    static json::Decoded<CommerceShippingProfile> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
