/*
 * Words a signed amount and unit in US English by passing both to ICU's relative date-time
 * formatter. Each thread opens its own formatter on first use and keeps it until the thread ends,
 * so calls need no lock. Missing locale data ends the process, while a failed format gives an
 * empty text.
 */
#include "foundation/text/RelativeDateTime.h"

#include <unicode/ureldatefmt.h>

#include <QtGlobal>

#include <memory>

namespace orvane {

namespace {

// Lets the unique_ptr release the handle through ICU's own close function when its thread ends.
struct FormatterClose {
    void operator()(URelativeDateTimeFormatter* formatter) const { ureldatefmt_close(formatter); }
};

// One formatter per thread: opening one loads locale data, formatting with it is cheap.
URelativeDateTimeFormatter* formatter()
{
    thread_local const std::unique_ptr<URelativeDateTimeFormatter, FormatterClose> owned = [] {
        UErrorCode status = U_ZERO_ERROR;
        URelativeDateTimeFormatter* opened = ureldatefmt_open("en_US", nullptr, UDAT_STYLE_LONG,
                                                              UDISPCTX_CAPITALIZATION_NONE, &status);
        if (U_FAILURE(status))
            qFatal("ICU has no relative date-time data: %s", u_errorName(status));
        return std::unique_ptr<URelativeDateTimeFormatter, FormatterClose>(opened);
    }();
    return owned.get();
}

URelativeDateTimeUnit icuUnit(RelativeUnit unit)
{
    switch (unit) {
    case RelativeUnit::years:
        return UDAT_REL_UNIT_YEAR;
    case RelativeUnit::months:
        return UDAT_REL_UNIT_MONTH;
    case RelativeUnit::weeks:
        return UDAT_REL_UNIT_WEEK;
    case RelativeUnit::days:
        return UDAT_REL_UNIT_DAY;
    case RelativeUnit::hours:
        return UDAT_REL_UNIT_HOUR;
    case RelativeUnit::minutes:
        return UDAT_REL_UNIT_MINUTE;
    case RelativeUnit::seconds:
        return UDAT_REL_UNIT_SECOND;
    }
    // Reached only by a value outside the enumerators; with no default label above, a compiler can
    // still warn about an enumerator without a case.
    return UDAT_REL_UNIT_SECOND;
}

} // namespace

QString relativeDateTimeText(qint64 amount, RelativeUnit unit)
{
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    // The numeric call keeps -1 days as "1 day ago", where ureldatefmt_format may say "yesterday".
    const int32_t length = ureldatefmt_formatNumeric(formatter(), static_cast<double>(amount), icuUnit(unit), buffer,
                                                     int32_t(std::size(buffer)), &status);
    // A result too long for the buffer counts as a failure too, so a cut text never comes back.
    if (U_FAILURE(status))
        return QString();
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
}

} // namespace orvane
