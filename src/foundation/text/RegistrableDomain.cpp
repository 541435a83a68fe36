#include "foundation/text/RegistrableDomain.h"

#include "foundation/text/IcuText.h"
#include "foundation/text/UnicodeText.h"

#include <QStringList>
#include <QUrl>

#include <libpsl.h>
#include <unicode/uspoof.h>

#include <algorithm>

namespace orvane {

namespace {

// The system's list when it is installed (it follows Debian's updates), else the one built into the library.
const psl_ctx_t* suffixList()
{
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return list;
}

// The checker every shown host goes through: one script per label (Latin may go with Han, Hiragana and Katakana, as
// Japanese writes), no mixed digits, no invisible or overlaid marks, only characters recommended for identifiers.
const USpoofChecker* hostChecker()
{
    static const USpoofChecker* const checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* made = uspoof_open(&status);
        uspoof_setChecks(made,
                         USPOOF_RESTRICTION_LEVEL | USPOOF_INVISIBLE | USPOOF_MIXED_NUMBERS | USPOOF_CHAR_LIMIT
                             | USPOOF_HIDDEN_OVERLAY,
                         &status);
        uspoof_setRestrictionLevel(made, USPOOF_HIGHLY_RESTRICTIVE);
        uspoof_setAllowedChars(made, uspoof_getRecommendedSet(&status), &status);
        if (U_FAILURE(status))
            qFatal("ICU has no spoof checker: %s", u_errorName(status));
        return made;
    }();
    return checker;
}

// A label of a host name that reads as the letters it holds.
bool labelReadsAsItself(const QString& label)
{
    if (isAscii(label))
        return true;
    UErrorCode status = U_ZERO_ERROR;
    if (uspoof_check2(hostChecker(), icuText(label), int32_t(label.size()), nullptr, &status) != 0 || U_FAILURE(status))
        return false;
    // A label of other letters whose look-alike is all ASCII reads as that ASCII label.
    const int32_t length = uspoof_getSkeleton(hostChecker(), 0, icuText(label), int32_t(label.size()), nullptr, 0,
                                              &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return false;
    QString skeleton(length, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    uspoof_getSkeleton(hostChecker(), 0, icuText(label), int32_t(label.size()),
                       reinterpret_cast<UChar*>(skeleton.data()), length, &status);
    return U_SUCCESS(status) && !isAscii(skeleton);
}

} // namespace

QString shownHost(const QString& host)
{
    const std::optional<QString> ace = aceHost(host);
    if (!ace)
        return QString();
    const QString unicode = QUrl::fromAce(ace->toLatin1(), QUrl::IgnoreIDNWhitelist);
    const QStringList labels = unicode.split(u'.');
    if (unicode.isEmpty() || !std::all_of(labels.cbegin(), labels.cend(), labelReadsAsItself))
        return *ace;
    return unicode;
}

std::optional<QString> aceHost(const QString& host)
{
    QString name = host.trimmed();
    if (name.endsWith(u'.'))
        name.chop(1);
    if (name.isEmpty())
        return std::nullopt;
    const QByteArray ace = QUrl::toAce(name, QUrl::IgnoreIDNWhitelist);
    if (ace.isEmpty())
        return std::nullopt;
    for (const char c : ace) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                             || c == '.';
        if (!allowed)
            return std::nullopt;
    }
    return QString::fromLatin1(ace).toLower();
}

std::optional<QString> registrableDomain(const QString& host)
{
    const std::optional<QString> ace = aceHost(host);
    if (!ace || ace->startsWith(u'.') || ace->contains(QLatin1String("..")))
        return std::nullopt;
    const QByteArray name = ace->toLatin1();
    const char* registrable = psl_registrable_domain(suffixList(), name.constData());
    if (!registrable)
        return std::nullopt;
    return QString::fromLatin1(registrable);
}

} // namespace orvane
