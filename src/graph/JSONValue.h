#pragma once

#include "foundation/json/Json.h"

#include <QJsonValue>
#include <QString>

#include <variant>

namespace orvane {

// One loose JSON scalar, as free-form progress values arrive. JSON 2 and 2.5 stay apart (integer
// and float cases); arrays and objects read as null, so decoding never fails.
class JSONValue {
public:
    // In payload order: the case's position is its index, which the hash feeds first.
    enum class Case { string, int64, float64, boolean, null };
    using Payload = std::variant<QString, qint64, double, bool, std::monostate>;

    JSONValue() = default; // null

    static JSONValue string(QString text) { return JSONValue(Payload(std::in_place_index<0>, std::move(text))); }
    static JSONValue int64(qint64 value) { return JSONValue(Payload(std::in_place_index<1>, value)); }
    static JSONValue float64(double value) { return JSONValue(Payload(std::in_place_index<2>, value)); }
    static JSONValue boolean(bool value) { return JSONValue(Payload(std::in_place_index<3>, value)); }
    static JSONValue null() { return JSONValue(); }

    Case kind() const { return static_cast<Case>(m_payload.index()); }
    const Payload& payload() const { return m_payload; }

    // The text shown for the value: a text as it is, an integer in decimal, a float in its shortest
    // form that reads back the same (3.0 keeps one decimal), "true"/"false", and "" for null.
    QString displayText() const;

    // Floats compare numerically; values of different cases never compare equal (1 differs from 1.0).
    bool operator==(const JSONValue&) const = default;

    static json::Decoded<JSONValue> decode(const QJsonValue& value);
    QJsonValue encode() const;

private:
    explicit JSONValue(Payload payload)
        : m_payload(std::move(payload))
    {
    }

    Payload m_payload = std::monostate{};
};

size_t qHash(const JSONValue& value, size_t seed = 0) noexcept;

} // namespace orvane
