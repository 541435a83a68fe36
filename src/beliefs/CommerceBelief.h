#pragma once

#include <QString>

#include <optional>

namespace orvane {

// What the service believes about the user. Sealed texts may stand in any of the optional texts.
struct CommerceBelief {
    QString belief_key;
    QString category;
    std::optional<QString> statement;
    std::optional<QString> inference;
    std::optional<QString> subject;
    std::optional<QString> value;
    std::optional<QString> polarity; // "negative" negates subject and value

    // The belief as one line, never empty: the readable statement; else the readable subject and
    // value joined by ": " (after "not " when negative); else "A <category title> fact".
    QString displayText() const;

    // The title of a category key: a fixed title for the known keys, else the key in words.
    static QString categoryTitle(const QString& category);

    bool operator==(const CommerceBelief&) const = default;
};

} // namespace orvane
