/*
 * Decides whether a signed purchase mandate covers what is about to happen: releasing a card, a
 * sign-in code or a profile, or pressing the buy button. Each release opens the mandate with the
 * enrolled key and compares it with the enrollment and the job; a card release also compares the
 * one cart line. A press permit repeats the card check, then tests the page's origin, currency,
 * total and recurring terms, and only then records the nonce in the ledger, which makes the
 * mandate good for one permit. Amounts are compared as whole minor units, and an amount that
 * cannot be converted refuses the request.
 */
#include "authorization/PurchaseGate.h"

#include "mandate/MandateFormat.h"

#include "foundation/strict/Strict.h"
#include "foundation/strict/TextOrder.h"

#include <QSet>
#include <QUrl>

#include <sys/random.h>

#include <cerrno>

namespace orvane {

namespace {

// Identical code units, hence identical UTF-8 bytes: no normalisation.
bool bytesEqual(const QString& a, const QString& b)
{
    return a == b;
}

// An absent ID is not a wildcard: both absent is a match, but a mandate without a variant does not
// fit a job that names one, nor the reverse.
bool optionalBytesEqual(const std::optional<QString>& mandate, const std::optional<QString>& job)
{
    if (!mandate)
        return !job;
    return job && bytesEqual(*mandate, *job);
}

// Here the whole unit is the smallest one, so "1500.00" JPY is 1500 and not 150000.
const QSet<QString>& zeroDecimalCurrencies()
{
    static const QSet<QString> codes{
        QStringLiteral("JPY"), QStringLiteral("KRW"), QStringLiteral("VND"), QStringLiteral("CLP"),
        QStringLiteral("ISK"), QStringLiteral("UGX"), QStringLiteral("XAF"), QStringLiteral("XOF"),
        QStringLiteral("XPF"), QStringLiteral("RWF"), QStringLiteral("BIF"), QStringLiteral("DJF"),
        QStringLiteral("GNF"), QStringLiteral("KMF"), QStringLiteral("PYG"), QStringLiteral("MGA"),
        QStringLiteral("VUV"),
    };
    return codes;
}

// Two decimals cannot express the smallest unit of these currencies, so minorUnits refuses them
// instead of scaling by the wrong factor.
const QSet<QString>& threeDecimalCurrencies()
{
    static const QSet<QString> codes{
        QStringLiteral("BHD"), QStringLiteral("IQD"), QStringLiteral("JOD"), QStringLiteral("KWD"),
        QStringLiteral("LYD"), QStringLiteral("OMR"), QStringLiteral("TND"),
    };
    return codes;
}

std::optional<QString> secureToken()
{
    unsigned char bytes[32];
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until all 32 are filled. Any other error gives no token, rather than one made from a
    // partly filled buffer.
    while (filled < sizeof bytes) {
        const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(got);
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toBase64());
}

std::unexpected<MandateError> mismatch()
{
    return std::unexpected(MandateError::purchaseMismatch());
}

} // namespace

// Accepts just one form, digits with exactly two decimals: "12.50" in USD gives 1250, while "12",
// "12.5", ".50" and "1.2.3" give nothing.
std::optional<qint64> PurchaseGate::minorUnits(const QString& amount, const QString& currency)
{
    const QStringList parts = amount.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 2 || parts[1].size() != 2 || parts[0].isEmpty())
        return std::nullopt;
    const auto whole = strict::parseInt64(parts[0]);
    const auto fraction = strict::parseInt64(parts[1]);
    // The sign has to be checked on both halves: "1.-5" has a two-character fraction that reads as
    // a negative number.
    if (!whole || !fraction || *whole < 0 || *fraction < 0)
        return std::nullopt;
    if (threeDecimalCurrencies().contains(currency))
        return std::nullopt;
    if (zeroDecimalCurrencies().contains(currency))
        return *fraction == 0 ? std::optional(*whole) : std::nullopt;
    // Overflow gives nothing instead of a wrapped amount. The largest value that fits is
    // "92233720368547758.07"; one more in the last digit is refused.
    qint64 minor = 0;
    if (__builtin_mul_overflow(*whole, 100, &minor) || __builtin_add_overflow(minor, *fraction, &minor))
        return std::nullopt;
    return minor;
}

QString PurchaseGate::normalizedText(const QString& text)
{
    // Compatibility normalisation turns look-alike forms such as full-width letters or
    // non-breaking spaces into plain ones before words are split. "  Blue   Shirt " becomes "blue
    // shirt", and text of spaces alone becomes empty.
    const QString folded = text.normalized(QString::NormalizationForm_KC).toLower();
    QStringList words;
    QString word;
    for (const QChar c : folded) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                words << std::exchange(word, QString());
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words << word;
    return words.join(QLatin1Char(' '));
}

// Keeps the order and drops blank parts: "Black / Size: M /" gives "black" and "size: m". Empty
// text gives an empty list, so a product without options matches a page that shows none.
QStringList PurchaseGate::optionTokens(const QString& text)
{
    QStringList tokens;
    for (const QString& part : text.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QString token = normalizedText(part);
        if (!token.isEmpty())
            tokens << token;
    }
    return tokens;
}

bool PurchaseGate::lineMatches(const ObservedLine& line, const PurchaseMandate& mandate)
{
    const auto unit = minorUnits(mandate.unitPrice, mandate.currency);
    // A mandate price that cannot be converted ends here, so the price comparison below has a real
    // number on the mandate's side.
    if (!unit)
        return false;
    if (line.quantity != mandate.quantity)
        return false;
    // The page shows a unit price, not the line's total.
    if (line.priceMinor != unit)
        return false;
    // A missing page title counts as empty text, so it fails against any mandate title that has
    // visible words.
    if (!strict::textEqual(normalizedText(line.title.value_or(QString())), normalizedText(mandate.title)))
        return false;
    const QStringList observed = optionTokens(line.options.value_or(QString()));
    const QStringList signedOptions = optionTokens(mandate.options);
    // Options are compared by position, so the counts must agree and "m / black" does not match
    // "black / m".
    if (observed.size() != signedOptions.size())
        return false;
    const QString labelSeparator = QStringLiteral(": ");
    for (qsizetype i = 0; i < observed.size(); ++i) {
        if (strict::textEqual(observed[i], signedOptions[i]))
            continue;
        // The page may label a value ("size: m"); the mandate may not.
        const qsizetype at = observed[i].indexOf(labelSeparator);
        // The label ends at the first ": ". In "size: m" that is index 4, so the text from index
        // 6, "m", is compared. "size:m" has no such separator and fails against "m".
        if (at < 0 || !strict::textEqual(observed[i].mid(at + labelSeparator.size()), signedOptions[i]))
            return false;
    }
    return true;
}

bool PurchaseGate::origin(const QString& origin, const QString& within)
{
    const QUrl observed(origin, QUrl::StrictMode);
    const QUrl merchant(within, QUrl::StrictMode);
    if (!observed.isValid() || !merchant.isValid())
        return false;
    if (observed.scheme() != QLatin1String("https") || merchant.scheme() != QLatin1String("https"))
        return false;
    // An '@' with nothing before it is still a user part; anywhere else it fails the later checks anyway.
    if (!observed.userName().isEmpty() || !observed.password().isEmpty() || origin.contains(QLatin1Char('@')))
        return false;
    // port() is -1 when the URL names none, which for https means the same as 443.
    if (observed.port() != -1 && observed.port() != 443)
        return false;
    const QString path = observed.path(QUrl::FullyEncoded);
    if (!path.isEmpty() && path != QLatin1String("/"))
        return false;
    if (observed.hasQuery() || observed.hasFragment())
        return false;
    // Both hosts are taken in encoded form and lower case, so an international name compares equal
    // however it was spelled.
    const QString host = observed.host(QUrl::FullyEncoded).toLower();
    const QString merchantHost = merchant.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty() || merchantHost.isEmpty())
        return false;
    // The added dot keeps the suffix on a label boundary: "myshop.example" ends in "shop.example"
    // but is a different host.
    return host == merchantHost || host.endsWith(QLatin1Char('.') + merchantHost);
}

std::expected<PurchaseMandate, MandateError> PurchaseGate::authorizeRelease(const SignedPurchaseMandate& signedMandate,
                                                                            const PurchaseJobBinding& job,
                                                                            qint64 now) const
{
    // The mandate's fields are used only after open has accepted it for the enrolled key and the
    // given time; its own error is passed on unchanged.
    auto opened = PurchaseMandate::open(signedMandate, m_enrollment.publicKey, now, m_loopback);
    if (!opened)
        return opened;
    const PurchaseMandate& m = *opened;
    // Job and mandate must agree character for character in title, options and price, so "Blue
    // Shirt" and "blue shirt" differ here. The looser comparison in lineMatches is for text read
    // off a page. UUIDs from the enrollment and job are put in lower case first, as the mandate's
    // are compared as they stand.
    const bool matches = strict::textEqual(m.userID, mandate_format::lowercaseUuidText(m_enrollment.userID))
                         && strict::textEqual(m.audience, m_enrollment.audience)
                         && strict::textEqual(m.deviceID, mandate_format::lowercaseUuidText(m_enrollment.deviceID))
                         && strict::textEqual(m.runID, mandate_format::lowercaseUuidText(job.runID))
                         && strict::textEqual(m.merchantOrigin, job.merchantOrigin)
                         && optionalBytesEqual(m.productID, job.productID)
                         && optionalBytesEqual(m.variantID, job.variantID) && bytesEqual(m.title, job.title)
                         && bytesEqual(m.options, job.options) && bytesEqual(m.unitPrice, job.unitPrice)
                         && m.quantity == job.quantity;
    if (!matches)
        return mismatch();
    return opened;
}

std::expected<PurchaseMandate, MandateError> PurchaseGate::authorizeCardRelease(
    const SignedPurchaseMandate& signedMandate, const PurchaseJobBinding& job, const QList<ObservedLine>& lines,
    qint64 now) const
{
    auto mandate = authorizeRelease(signedMandate, job, now);
    if (!mandate)
        return mandate;
    // A cart with anything else in it, or nothing, is never paid with this mandate's card.
    if (lines.size() != 1 || !lineMatches(lines.front(), *mandate))
        return mismatch();
    return mandate;
}

std::expected<PurchaseMandate, MandateError> PurchaseGate::authorizeCodeRelease(
    const SignedPurchaseMandate& signedMandate, const PurchaseJobBinding& job, qint64 now) const
{
    // No cart is passed in at this step, so the binding to enrollment and job is the whole check.
    return authorizeRelease(signedMandate, job, now);
}

std::expected<PurchaseMandate, MandateError> PurchaseGate::authorizeProfileRelease(
    const SignedPurchaseMandate& signedMandate, const PurchaseJobBinding& job, qint64 now) const
{
    return authorizeCodeRelease(signedMandate, job, now);
}

std::expected<PressPermit, MandateError> PurchaseGate::issuePressPermit(const SignedPurchaseMandate& signedMandate,
                                                                        const PurchaseJobBinding& job,
                                                                        const ObservedCheckout& observed,
                                                                        qint64 now) const
{
    // The card check runs again on the lines observed now, since the cart may have changed after
    // the card was released.
    auto opened = authorizeCardRelease(signedMandate, job, observed.lines, now);
    if (!opened)
        return std::unexpected(opened.error());
    const PurchaseMandate& m = *opened;
    if (!origin(observed.merchantOrigin, m.merchantOrigin))
        return mismatch();
    // Minor units mean something only within one currency, so this comes before the totals. A page
    // whose currency is unknown is refused.
    if (!observed.currency || !strict::textEqual(*observed.currency, m.currency))
        return mismatch();
    const auto grandTotal = minorUnits(m.confirmedGrandTotal, m.currency);
    // The confirmed grand total is an upper limit, not an exact price. With "54.90" USD, 5490 and
    // 5000 pass, while 5491 and 0 are refused.
    if (!grandTotal || observed.totalMinor < 1 || observed.totalMinor > *grandTotal)
        return mismatch();
    if (observed.recurringTerms)
        return mismatch();
    // Recording comes after every comparison, so a mismatch does not use up the mandate and a
    // corrected checkout can try again. A second request with the same nonce and expiry gets
    // replayed from the ledger.
    if (auto recorded = m_ledger.record(m.nonce, m.expiresAt, now); !recorded)
        return std::unexpected(recorded.error());
    // The nonce stays recorded even if no token can be drawn: the mandate is spent either way.
    const auto token = secureToken();
    if (!token)
        return std::unexpected(MandateError::unavailable());
    return PressPermit{*token, m.runID, m.nonce, m.expiresAt};
}

// Empty when minorUnits cannot convert the amount, for example in a three-decimal currency;
// callers must not take that for zero.
std::optional<qint64> confirmedTotalMinor(const PurchaseMandate& mandate)
{
    return PurchaseGate::minorUnits(mandate.confirmedTotal, mandate.currency);
}

// The same conversion issuePressPermit applies to find its upper limit, so both give the same
// figure for one mandate.
std::optional<qint64> confirmedGrandTotalMinor(const PurchaseMandate& mandate)
{
    return PurchaseGate::minorUnits(mandate.confirmedGrandTotal, mandate.currency);
}

} // namespace orvane
