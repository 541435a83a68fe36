#pragma once

// Checks that the fast JSON reader and the QJsonObject reader agree on one document: the same value or the
// same error text and coding path, and that the fast reader alone never gives a value the other would not.

#include "foundation/json/FastReader.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <concepts>
#include <string>
#include <vector>

namespace orvane::test {

// A change to a valid document: the first `find` becomes `replace`.
struct FastReaderCase {
    std::string name;
    std::string find; // empty: the document as it is
    std::string replace;
    bool fast; // the fast reader takes it by itself
};

inline QByteArray applyCase(const QByteArray& valid, const FastReaderCase& c)
{
    if (c.find.empty())
        return valid;
    const QByteArray find = QByteArray::fromStdString(c.find);
    const qsizetype at = valid.indexOf(find);
    EXPECT_GE(at, 0) << c.name << ": " << c.find << " is not in the document";
    QByteArray out = valid;
    if (at >= 0)
        out.replace(at, find.size(), QByteArray::fromStdString(c.replace));
    return out;
}

// The cases every record type goes through, from three members of its valid document as they are written
// there: a required string (`"peer_id":"p-1"`), a required integer (none: no integer cases) and an optional value.
inline std::vector<FastReaderCase> standardCases(const std::string& requiredString, const std::string& requiredInteger,
                                                 const std::string& optionalValue)
{
    auto key = [](const std::string& member) { return member.substr(0, member.find(':')); };
    const std::string text = key(requiredString);
    const std::string number = key(requiredInteger);
    const std::string value = requiredString.substr(requiredString.find(':') + 1);
    const std::string inner = value.substr(1, value.size() - 2);
    std::vector<FastReaderCase> cases = {
        {"valid", "", "", true},
        {"number for a string", requiredString, text + ":1", false},
        {"array for a string", requiredString, text + ":[]", false},
        {"missing required key", requiredString + ",", "", false},
        {"null for required", requiredString, text + ":null", false},
        {"null for optional", optionalValue, key(optionalValue) + ":null", true},
        {"invalid UTF-8", requiredString, text + ":\"" + inner + "\xff\"", false},
        {"lone surrogate escape", requiredString, text + ":\"" + inner + "\\ud800\"", true},
        {"surrogate pair escape", requiredString, text + ":\"" + inner + "\\ud83d\\ude00\"", true},
        {"duplicate key", requiredString, requiredString + "," + requiredString, true},
        {"unknown key", requiredString, requiredString + ",\"zz_unknown\":[{\"a\":null}]", true},
        {"unknown key nested past the limit", requiredString,
         requiredString + ",\"zz_deep\":" + std::string(100'000, '[') + std::string(100'000, ']'), false},
        {"stray brace", requiredString, requiredString + "}x", false},
    };
    if (!requiredInteger.empty()) {
        cases.insert(cases.end(),
                     {
                         {"string for an integer", requiredInteger, number + ":\"12\"", false},
                         {"object for an integer", requiredInteger, number + ":{}", false},
                         {"integer beyond 64 bits", requiredInteger, number + ":9223372036854775808", false},
                         {"fraction for an integer", requiredInteger, number + ":12.5", false},
                         {"integral fraction for an integer", requiredInteger, number + ":12.0", true},
                     });
    }
    return cases;
}

// Records without == compare by what they encode to.
template <class T>
bool sameValue(const T& a, const T& b)
{
    if constexpr (std::equality_comparable<T>)
        return a == b;
    else
        return json::compactBytes(a.encode()) == json::compactBytes(b.encode());
}

template <class T>
void expectReadersAgree(const QByteArray& document, bool fastTakesIt)
{
    const json::Decoded<T> canonical = json::decodeBytes<T>(document);
    const json::Decoded<T> large = json::decodeLarge<T>(document);
    const std::optional<T> fast = json::readFastBytes<T>(document);
    const json::DecodeError refusal = json::fastReaderRefusal();
    ASSERT_EQ(large.has_value(), canonical.has_value())
        << (canonical ? large.error().description() : canonical.error().description()).toStdString();
    if (canonical)
        EXPECT_TRUE(sameValue(*large, *canonical));
    else
        EXPECT_EQ(large.error().description(), canonical.error().description());
    // The fast reader alone: a value only where the QJsonObject reader has the same one.
    if (fast) {
        ASSERT_TRUE(canonical.has_value())
            << "the fast reader took what the other refuses: " << canonical.error().description().toStdString();
        EXPECT_TRUE(sameValue(*fast, *canonical));
    }
    EXPECT_EQ(fast.has_value(), fastTakesIt);
    // Where both refuse, the fast reader's account (the answer for a body too large to read twice) names the same
    // fault at the same place; a document that is no JSON at all is said in each parser's words.
    if (!fast && !canonical) {
        if (canonical.error().kind == json::DecodeError::Kind::DataCorrupted && canonical.error().path.isEmpty()) {
            EXPECT_EQ(refusal.kind, json::DecodeError::Kind::DataCorrupted) << refusal.description().toStdString();
            EXPECT_EQ(refusal.path, QStringList{}) << refusal.description().toStdString();
        } else {
            EXPECT_EQ(refusal.description(), canonical.error().description());
        }
    }
    // The same bytes read where they lie, as a reply or a cache file read with room for the fast reader is, with
    // stray quotes in that room.
    QByteArray roomy;
    roomy.reserve(document.size() + json::kFastReaderPadding + 1);
    roomy.append(document).append(QByteArray(json::kFastReaderPadding, '"'));
    roomy.truncate(document.size());
    const std::optional<T> inPlace = json::readFastBytes<T>(roomy);
    ASSERT_EQ(inPlace.has_value(), fast.has_value());
    if (inPlace) {
        EXPECT_TRUE(sameValue(*inPlace, *fast));
    }
}

template <class T>
void expectReadersAgreeOnCases(const QByteArray& valid, const std::vector<FastReaderCase>& cases)
{
    for (const FastReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectReadersAgree<T>(applyCase(valid, c), c.fast);
    }
}

} // namespace orvane::test
