#pragma once

#include <QString>

#include <optional>

namespace orvane {

// A fact the service has learned about the user. Sealed texts may stand in the optional texts.
struct CommerceFact {
    QString fact_key;
    QString kind;
    std::optional<QString> subject;
    std::optional<QString> value;
    std::optional<QString> paraphrase;
    std::optional<QString> polarity; // "negative" negates subject and value

    // The paraphrase when it is present, not empty and not sealed.
    std::optional<QString> readableParaphrase() const;

    bool operator==(const CommerceFact&) const = default;
};

} // namespace orvane
