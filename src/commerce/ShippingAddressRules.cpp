#include "commerce/ShippingAddressRules.h"

#include "foundation/text/IcuRegex.h"
#include "foundation/text/Trim.h"
#include "foundation/text/UnicodeText.h"

#include <unicode/uloc.h>

#include <QSet>

#include <algorithm>
#include <map>

namespace orvane {

namespace {

using Profile = CommerceShippingProfile;

struct FieldRule {
    QString Profile::*member;
    EntryRule rule;
};

// Lengths a store's checkout and its carriers take: an address line fits a label, a name a card.
const QList<FieldRule>& fieldRules()
{
    const auto rule = [](const char* name, qsizetype max, bool required) {
        return EntryRule{QString::fromLatin1(name), max, false, true, required};
    };
    static const QList<FieldRule> all{
        {&Profile::email, rule("Email", 254, true)},
        {&Profile::firstName, rule("First name", 60, true)},
        {&Profile::lastName, rule("Last name", 60, true)},
        {&Profile::address1, rule("Street address", 100, true)},
        {&Profile::address2, rule("Apartment or suite", 100, false)},
        {&Profile::city, rule("City", 60, true)},
        {&Profile::province, rule("State or province", 60, false)},
        {&Profile::country, rule("Country", 60, true)},
        {&Profile::zip, rule("Postal code", 20, true)},
    };
    return all;
}

IcuRegex compiled(const QString& pattern)
{
    // The whole text, and nothing after it: `$` alone would also take a final line break.
    return IcuRegex::compile(QStringLiteral("^(?:") + pattern + QStringLiteral(")\\z"), IcuRegex::CaseInsensitive)
        .value();
}

bool matchesWhole(const IcuRegex& pattern, const QString& text)
{
    return pattern.firstMatch(text).has_value();
}

// One at sign between a local part and a domain of dotted labels with a top-level name of letters; no blanks. Not
// every address the standard allows, but every one a checkout takes.
bool looksLikeEmail(const QString& email)
{
    const qsizetype at = email.indexOf(u'@');
    if (at < 1 || at != email.lastIndexOf(u'@') || at > 64)
        return false;
    static const IcuRegex pattern = compiled(
        QStringLiteral(R"([^\s@"(),:;<>\[\]\\]+@(?:[\p{L}\p{N}](?:[\p{L}\p{N}-]*[\p{L}\p{N}])?\.)+\p{L}{2,})"));
    return matchesWhole(pattern, email);
}

const QSet<QString>& countryCodes()
{
    static const QSet<QString> codes = [] {
        QSet<QString> out;
        for (const char* const* code = uloc_getISOCountries(); *code; ++code)
            out.insert(QString::fromLatin1(*code));
        return out;
    }();
    return codes;
}

struct PostalFormat {
    IcuRegex pattern;
    QString fix;
};

// The countries most orders go to; any other takes 2 to 10 letters, digits, blanks and hyphens.
const std::map<QString, PostalFormat>& postalFormats()
{
    static const std::map<QString, PostalFormat> formats = [] {
        const struct {
            const char* countries;
            const char* pattern;
            const char* fix;
        } table[] = {
            {"US", R"(\d{5}(?:-\d{4})?)", "5 digits, or ZIP+4 like 12345-6789"},
            {"CA", R"([A-Z]\d[A-Z] ?\d[A-Z]\d)", "a postal code like K1A 0B1"},
            {"GB", R"([A-Z]{1,2}\d[A-Z\d]? ?\d[A-Z]{2})", "a postcode like SW1A 1AA"},
            {"IE", R"([A-Z]\d[\dW] ?[A-Z\d]{4})", "an Eircode like D02 X285"},
            {"NL", R"(\d{4} ?[A-Z]{2})", "a postcode like 1012 AB"},
            {"JP", R"(\d{3}-?\d{4})", "a postal code like 100-0001"},
            {"BR", R"(\d{5}-?\d{3})", "a postal code like 01310-100"},
            {"PL", R"(\d{2}-\d{3})", "a postal code like 00-950"},
            {"PT", R"(\d{4}-\d{3})", "a postal code like 1000-001"},
            {"SE", R"(\d{3} ?\d{2})", "a postal code like 114 55"},
            {"IN SG", R"(\d{6})", "6 digits"},
            {"DE FR IT ES MX KR", R"(\d{5})", "5 digits"},
            {"AU NZ AT BE CH DK NO", R"(\d{4})", "4 digits"},
        };
        std::map<QString, PostalFormat> out;
        for (const auto& row : table) {
            for (const QString& country : QString::fromLatin1(row.countries).split(u' '))
                out.emplace(country,
                            PostalFormat{compiled(QString::fromLatin1(row.pattern)), QString::fromLatin1(row.fix)});
        }
        return out;
    }();
    return formats;
}

// A letter or a digit of any script; a field of marks, dashes or dots alone names no place and no one.
bool holdsLetterOrDigit(const QString& value)
{
    const QStringList characters = graphemes(value);
    return std::ranges::any_of(characters, [](const QString& c) { return isLetter(c) || isNumberCharacter(c); });
}

std::optional<QString> formProblem(QString Profile::*member, const EntryRule& rule, const Profile& profile)
{
    // Blanks at the ends are the user's to type; the checkout reads past them.
    const QString value = trimSpacesAndTabs(profile.*member);
    if (member == &Profile::email && !looksLikeEmail(value))
        return QStringLiteral("Email isn’t an e-mail address; enter one like name@example.com.");
    if (member == &Profile::country && !countryCodes().contains(uppercased(value)))
        return QStringLiteral("Country isn’t a country code; enter its two letters, like US, GB or DE.");
    if (member == &Profile::zip) {
        const QString country = uppercased(trimSpacesAndTabs(profile.country));
        const auto format = postalFormats().find(country);
        static const IcuRegex anyCountry = compiled(QStringLiteral(R"([A-Z\d][A-Z\d -]{0,8}[A-Z\d])"));
        if (format == postalFormats().end()) {
            if (!matchesWhole(anyCountry, value))
                return QStringLiteral("Postal code isn’t a postal code; enter 2 to 10 letters, digits, spaces or "
                                      "hyphens.");
        } else if (!matchesWhole(format->second.pattern, value)) {
            return QStringLiteral("Postal code doesn’t fit the country (") + country + QStringLiteral("); enter ")
                   + format->second.fix + QLatin1Char('.');
        }
    }
    if (!holdsLetterOrDigit(value))
        return rule.name + QStringLiteral(" holds no letters or digits; type it as it’s written.");
    return std::nullopt;
}

} // namespace

const EntryRule& shippingFieldRule(QString Profile::*member)
{
    for (const FieldRule& each : fieldRules()) {
        if (each.member == member)
            return each.rule;
    }
    return fieldRules().first().rule;
}

QList<ShippingAddressProblem> shippingAddressProblems(const Profile& profile)
{
    QList<ShippingAddressProblem> problems;
    for (const FieldRule& each : fieldRules()) {
        const QString value = trimSpacesAndTabs(profile.*(each.member));
        std::optional<QString> problem = entryProblem(value, each.rule);
        // An optional field left empty has no form to keep.
        if (!problem && !value.isEmpty())
            problem = formProblem(each.member, each.rule, profile);
        if (problem)
            problems.append({each.member, *problem});
    }
    return problems;
}

} // namespace orvane
