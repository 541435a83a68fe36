#pragma once

// Checks that the fast JSON reader reads a document as the QJsonObject reader reads a reply body (json::parseValue):
// the same value, or a refusal where that reader refuses, for the same fault at the same place. No reader falls back
// on the other.

#include "foundation/json/FastReader.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <concepts>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace orvane::test {

// A change to a valid document: the first `find` becomes `replace`.
struct FastReaderCase {
    std::string name;
    std::string find; // empty: the document as it is
    std::string replace;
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
    const auto hex = [](char c) {
        static constexpr char kHex[] = "0123456789abcdef";
        return std::string{kHex[(c >> 4) & 15], kHex[c & 15]};
    };
    const auto nested = [&](int levels) {
        return requiredString + ",\"zz_deep\":" + std::string(levels, '[') + std::string(levels, ']');
    };
    std::vector<FastReaderCase> cases = {
        {"valid", "", ""},
        {"number for a string", requiredString, text + ":1"},
        {"array for a string", requiredString, text + ":[]"},
        {"missing required key", requiredString + ",", ""},
        {"null for required", requiredString, text + ":null"},
        {"null for optional", optionalValue, key(optionalValue) + ":null"},
        {"invalid UTF-8", requiredString, text + ":\"" + inner + "\xff\""},
        {"lone surrogate escape", requiredString, text + ":\"" + inner + "\\ud800\""},
        {"surrogate pair escape", requiredString, text + ":\"" + inner + "\\ud83d\\ude00\""},
        {"long text", requiredString,
         text + ":\"\xef\xbb\xbf" + inner
             + " a text long enough to be kept in a block: \xc3\xa9 \xf0\x9f\x98\x80 \\\"\""},
        {"unknown escapes", requiredString, text + ":\"" + inner + "\\' \\q \\x \\0\""},
        {"escaped control character", requiredString, text + ":\"" + inner + "\\\t\""},
        {"escaped byte from 0x80 on", requiredString, text + ":\"" + inner + "\\\xc3 \""},
        {"escaped first byte of a character", requiredString, text + ":\"" + inner + "\\\xc3\xa9\""},
        {"bad unicode escape", requiredString, text + ":\"" + inner + "\\u12g4\""},
        {"raw tab", requiredString, text + ":\"" + inner + "\t\""},
        {"raw control characters", requiredString, text + ":\"" + inner + std::string("\x01\x1f\0", 3) + "\""},
        {"escaped key", requiredString, "\"\\u00" + hex(text[1]) + text.substr(2) + ":" + value},
        {"key with an unknown escape", requiredString, "\"\\" + text.substr(1) + ":" + value},
        {"duplicate key", requiredString, requiredString + "," + requiredString},
        {"duplicate key, bad value first", requiredString, text + ":0," + requiredString},
        {"duplicate key, no value first", requiredString, text + ":null," + requiredString},
        {"duplicate key, bad value last", requiredString, requiredString + "," + text + ":0"},
        {"duplicate key, no JSON first", requiredString, text + ":[1 2]," + requiredString},
        {"unknown key", requiredString, requiredString + ",\"zz_unknown\":[{\"a\":null}]"},
        {"unknown key with odd numbers", requiredString, requiredString + ",\"zz\":[.5,-.5,1.,1.e5,0e999999]"},
        {"unknown key with a number too small", requiredString, requiredString + ",\"zz\":1e-400"},
        {"unknown key with a number too large", requiredString, requiredString + ",\"zz\":1.8e308"},
        {"unknown key nested to 1,010 levels", requiredString, nested(1'010)},
        {"unknown key nested past the limit", requiredString, nested(100'000)},
        {"stray brace", requiredString, requiredString + "}x"},
    };
    if (!requiredInteger.empty()) {
        cases.insert(cases.end(), {
                                      {"string for an integer", requiredInteger, number + ":\"12\""},
                                      {"object for an integer", requiredInteger, number + ":{}"},
                                      {"integer beyond 64 bits", requiredInteger, number + ":9223372036854775808"},
                                      {"fraction for an integer", requiredInteger, number + ":12.5"},
                                      {"integral fraction for an integer", requiredInteger, number + ":12.0"},
                                      {"point without a fraction", requiredInteger, number + ":12."},
                                      {"point and exponent", requiredInteger, number + ":1.e1"},
                                      {"long exponent", requiredInteger, number + ":1e0000000000000000000000000001"},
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

// What the QJsonObject reader makes of `document` read as a reply body.
template <class T>
json::Decoded<T> objectRead(const QByteArray& document)
{
    auto value = json::parseValue(document);
    if (!value)
        return std::unexpected(value.error());
    return json::Decoder<T>::decode(*value);
}

// The fast reader alone, its own account where it refuses.
template <class T>
json::Decoded<T> fastRead(const QByteArray& document)
{
    if (auto read = json::readFastBytes<T>(document))
        return std::move(*read);
    return std::unexpected(json::fastReaderRefusal());
}

// A road through the fast reader: the reader itself, or a reply decoder that reads with it.
template <class T>
using FastRoad = std::function<json::Decoded<T>(const QByteArray&)>;

template <class T>
void expectReadersAgree(const QByteArray& document, const FastRoad<T>& road = fastRead<T>)
{
    const json::Decoded<T> canonical = objectRead<T>(document);
    const json::Decoded<T> fast = road(document);
    ASSERT_EQ(fast.has_value(), canonical.has_value())
        << (canonical ? fast.error().description() : canonical.error().description()).toStdString();
    if (canonical) {
        EXPECT_TRUE(sameValue(*fast, *canonical));
    } else if (canonical.error().path.isEmpty()) {
        // A fault of the whole document (no JSON, or not a value of the type) is said in each reader's own words.
        EXPECT_EQ(fast.error().path, QStringList{}) << fast.error().description().toStdString();
    } else {
        EXPECT_EQ(fast.error().description(), canonical.error().description());
    }
    // The same bytes read where they lie, as a reply or a cache file read with room for the fast reader is, with
    // stray quotes in that room.
    QByteArray roomy;
    roomy.reserve(document.size() + json::kFastReaderPadding + 1);
    roomy.append(document).append(QByteArray(json::kFastReaderPadding, '"'));
    roomy.truncate(document.size());
    const std::optional<T> inPlace = json::readFastBytes<T>(roomy);
    ASSERT_EQ(inPlace.has_value(), canonical.has_value());
    if (inPlace) {
        EXPECT_TRUE(sameValue(*inPlace, *canonical));
    }
}

// The bytes JSON, Qt's parser and simdjson turn on, for random edits of a document (with a few keys of its own).
inline const std::vector<std::string> kEditPieces = {"\"",
                                                     "\\",
                                                     "{",
                                                     "}",
                                                     "[",
                                                     "]",
                                                     ":",
                                                     ",",
                                                     " ",
                                                     "\t",
                                                     "0",
                                                     "1",
                                                     "-",
                                                     ".",
                                                     "e",
                                                     "+",
                                                     "\\u",
                                                     "\\ud800",
                                                     "\\q",
                                                     "\xef\xbb\xbf",
                                                     "\xc3\xa9",
                                                     "\xff",
                                                     "\x01",
                                                     "\x7f",
                                                     "\xc0\xaf",
                                                     "\xed\xa0\x80",
                                                     "null",
                                                     "true",
                                                     "nul",
                                                     "1e400",
                                                     "1e-400",
                                                     ".5",
                                                     "1.",
                                                     "01",
                                                     std::string(1, '\0')};

// A number as a server may write one: 1 to 40 significant digits (runs of nines and zeros among them, where rounding
// turns), the point anywhere or nowhere, zeros after "0." before them, a sign, an exponent or none (up to where doubles
// end); now and then a zero of another spelling, or a form only Qt's parser takes (".5", "5.") or neither takes ("05").
inline std::string randomNumber(std::mt19937& random)
{
    const auto below = [&random](std::size_t n) { return std::size_t(random() % n); };
    static const char* const kZeros[] = {"0",    "-0",     "-0.0",     "0.000",
                                         "-0e7", "0e-400", "-0.0E+99", "0e0000000000000000000001"};
    if (below(16) == 0)
        return kZeros[below(std::size(kZeros))];
    std::string significant(1, char('1' + below(9)));
    for (std::size_t i = 1, digits = 1 + below(40); i < digits; ++i)
        significant += char('0' + below(10));
    if (below(3) == 0) {
        const std::size_t from = below(significant.size());
        const char run = below(2) ? '9' : '0';
        for (std::size_t i = std::max<std::size_t>(from, 1); i < significant.size(); ++i)
            significant[i] = run;
    }
    std::string out = below(3) == 0 ? "-" : "";
    switch (below(12)) {
    case 0:
        out += "." + significant;
        break;
    case 1:
        out += significant + ".";
        break;
    case 2:
        out += "0" + significant;
        break;
    case 3:
    case 4:
    case 5:
        out += "0." + std::string(below(4) == 0 ? below(30) : 0, '0') + significant;
        break;
    default: {
        const std::size_t point = 1 + below(significant.size());
        out += significant.substr(0, point);
        if (point < significant.size())
            out += "." + significant.substr(point);
        break;
    }
    }
    if (below(2) == 0) {
        static const char* const kSigns[] = {"", "+", "-"};
        const std::size_t exponent = below(4) == 0 ? 280 + below(60) : below(25);
        out += std::string(below(2) ? "e" : "E") + kSigns[below(3)] + (below(8) == 0 ? "00" : "")
               + std::to_string(exponent);
    }
    return out;
}

// A randomNumber() that Qt's parser takes: one it does not makes the whole document no JSON, to both readers.
inline std::string readableNumber(std::mt19937& random)
{
    for (;;) {
        std::string number = randomNumber(random);
        if (json::parseValue("[" + QByteArray::fromStdString(number) + "]"))
            return number;
    }
}

// `valid` with one to four random edits: a few bytes taken out or not, and a piece of kEditPieces or `keys` put in
// (or, given `numbers`, now and then a randomNumber()).
inline QByteArray randomlyEdited(const QByteArray& valid, const std::vector<std::string>& keys, std::mt19937& random,
                                 bool numbers = false)
{
    QByteArray out = valid;
    for (int edit = 0, edits = 1 + int(random() % 4); edit < edits; ++edit) {
        const qsizetype at = qsizetype(random() % std::uint32_t(out.size() + 1));
        if (random() % 3 == 0)
            out.remove(at, 1 + qsizetype(random() % 3));
        if (numbers && random() % 3 == 0) {
            out.insert(at, QByteArray::fromStdString(randomNumber(random)));
            continue;
        }
        const std::size_t piece = random() % (kEditPieces.size() + keys.size());
        out.insert(at, QByteArray::fromStdString(piece < kEditPieces.size() ? kEditPieces[piece]
                                                                            : keys[piece - kEditPieces.size()]));
    }
    return out;
}

// `rounds` random edits of `valid` (a fixed seed: the same documents every run), each read by both readers; stops at
// the first that they do not agree on, and says which. Returns how many of them the object reader read.
template <class T>
int expectReadersAgreeOnRandomEdits(const QByteArray& valid, const std::vector<std::string>& keys, unsigned seed,
                                    int rounds, bool numbers = false)
{
    std::mt19937 random(seed);
    int read = 0;
    for (int round = 0; round < rounds; ++round) {
        const QByteArray document = randomlyEdited(valid, keys, random, numbers);
        expectReadersAgree<T>(document);
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "on " << document.toPercentEncoding(" {}[]\":,.-+").toStdString();
            break;
        }
        read += objectRead<T>(document).has_value();
    }
    return read;
}

template <class T>
void expectReadersAgreeOnCases(const QByteArray& valid, const std::vector<FastReaderCase>& cases,
                               const FastRoad<T>& road = fastRead<T>)
{
    for (const FastReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectReadersAgree<T>(applyCase(valid, c), road);
    }
}

} // namespace orvane::test
