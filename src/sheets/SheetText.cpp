/*
 * Maps raw values of a reply to the words and colours the sheet shows. Colours travel as
 * SheetColor roles, which keeps the looks comparable as plain data; a widget turns a role into a
 * real colour through sheetColor when it draws.
 */
#include "sheets/SheetText.h"

#include "buyer/BuyerFact.h"
#include "commerce/CommercePrepareResponse.h"
#include "foundation/text/UnicodeText.h"
#include "uikit/SystemColors.h"

#include <cmath>

namespace orvane {

const OVColor& sheetColor(SheetColor role)
{
    switch (role) {
    case SheetColor::primary:
        return SystemColors::label();
    case SheetColor::secondary:
        return SystemColors::secondaryLabel();
    case SheetColor::accent:
        return SystemColors::accent();
    case SheetColor::blue:
        return SystemColors::blue();
    case SheetColor::green:
        return SystemColors::green();
    case SheetColor::orange:
        return SystemColors::orange();
    case SheetColor::purple:
        return SystemColors::purple();
    case SheetColor::red:
        return SystemColors::red();
    }
    // Reached only by a value outside the enumeration, since each named role returns above.
    return SystemColors::label();
}

std::optional<QString> channelDisplayName(const QString& identifier)
{
    const QString key = lowercased(identifier);
    // A texted ask, whatever app carried it on the phone.
    if (key == u"imessage")
        return QStringLiteral("Text");
    if (key == u"whatsapp")
        return QStringLiteral("WhatsApp");
    if (key == u"gmail")
        return QStringLiteral("Gmail");
    if (identifier.isEmpty())
        return std::nullopt;
    // Uses the identifier as received, not the lower-cased key, so "myApp" becomes "MyApp".
    return capitalizedFirst(identifier);
}

QString formattedPrice(double amount, const QString& currency)
{
    // QString::number always writes the C locale's point.
    const QString number = QString::number(amount, 'f', 2);
    // Upper-casing makes "usd" a dollar price and turns "gbp" with 12.5 into "GBP 12.50". A
    // negative dollar amount keeps its sign after the symbol, as in "$-5.00".
    const QString code = uppercased(currency);
    if (code == u"USD")
        return u'$' + number;
    if (code.isEmpty())
        return number;
    return code + u' ' + number;
}

ConfidenceLevel confidenceLevel(double confidence)
{
    if (std::isnan(confidence))
        return {QStringLiteral("Unknown"), SheetColor::secondary};
    // The tests run from the highest threshold down, so 0.75 is High, 0.74 Medium and 0.54 Low.
    // Zero and negative values pass none of them.
    if (confidence >= 0.75)
        return {QStringLiteral("High"), SheetColor::green};
    if (confidence >= 0.55)
        return {QStringLiteral("Medium"), SheetColor::orange};
    if (confidence > 0)
        return {QStringLiteral("Low"), SheetColor::secondary};
    return {QStringLiteral("Unknown"), SheetColor::secondary};
}

SheetPillLook statusPill(const QString& status)
{
    // The comparison is exact, so another letter case counts as paused.
    if (status == CommercePrepareResponse::kStatusReady)
        return {QStringLiteral("Ready"), SheetColor::green};
    return {QStringLiteral("Paused"), SheetColor::orange};
}

} // namespace orvane
