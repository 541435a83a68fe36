#include "foundation/text/IcuRegex.h"

#include "foundation/text/IcuText.h"

#include <unicode/uregex.h>

#include <atomic>
#include <tuple>
#include <utility>

namespace orvane {

// ICU keeps the match state inside a URegularExpression, so matching needs one of its own per
// thread. The master is never matched on; clones share its compiled pattern. One clone is kept
// spare, so the usual single-threaded caller clones once and then reuses it.
struct IcuRegex::Compiled {
    QString pattern;
    URegularExpression* master = nullptr;
    int groups = 0;
    std::atomic<URegularExpression*> spare = nullptr;

    ~Compiled()
    {
        if (URegularExpression* s = spare.load())
            uregex_close(s);
        uregex_close(master);
    }
};

// A matcher borrowed from a compiled pattern for one operation on one text.
class IcuRegex::Borrowed {
public:
    Borrowed(Compiled& compiled, const QString& text)
        : m_compiled(compiled)
        , m_matcher(compiled.spare.exchange(nullptr, std::memory_order_acquire))
    {
        UErrorCode status = U_ZERO_ERROR;
        if (!m_matcher)
            m_matcher = uregex_clone(compiled.master, &status);
        if (U_SUCCESS(status))
            uregex_setText(m_matcher, icuText(text), int32_t(text.size()), &status);
        if (U_FAILURE(status))
            qFatal("ICU could not prepare a match: %s", u_errorName(status));
    }

    ~Borrowed()
    {
        // Forget the text before the matcher goes back, so no spare points at freed memory.
        UErrorCode status = U_ZERO_ERROR;
        uregex_setText(m_matcher, u"", 0, &status);
        URegularExpression* empty = nullptr;
        if (!m_compiled.spare.compare_exchange_strong(empty, m_matcher, std::memory_order_release))
            uregex_close(m_matcher);
    }

    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;

    // Matching failures (ICU's stack or time limits) count as no match.
    bool find()
    {
        UErrorCode status = U_ZERO_ERROR;
        return uregex_find(m_matcher, 0, &status) && U_SUCCESS(status);
    }

    bool findNext()
    {
        UErrorCode status = U_ZERO_ERROR;
        return uregex_findNext(m_matcher, &status) && U_SUCCESS(status);
    }

    // The span of `group` in the last match, or none when the group took no part.
    std::optional<std::pair<qsizetype, qsizetype>> span(int group) const
    {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t start = uregex_start(m_matcher, group, &status);
        const int32_t end = uregex_end(m_matcher, group, &status);
        if (U_FAILURE(status) || start < 0)
            return std::nullopt;
        return std::pair<qsizetype, qsizetype>(start, end);
    }

private:
    Compiled& m_compiled;
    URegularExpression* m_matcher = nullptr;
};

std::expected<IcuRegex, QString> IcuRegex::compile(const QString& pattern, Options options)
{
    uint32_t flags = 0;
    if (options.testFlag(CaseInsensitive))
        flags |= UREGEX_CASE_INSENSITIVE;
    UParseError where{};
    UErrorCode status = U_ZERO_ERROR;
    URegularExpression* master = uregex_open(icuText(pattern), int32_t(pattern.size()), flags, &where, &status);
    if (U_FAILURE(status)) {
        uregex_close(master);
        return std::unexpected(
            QStringLiteral("%1 at offset %2").arg(QString::fromLatin1(u_errorName(status))).arg(where.offset));
    }
    auto compiled = std::make_unique<Compiled>();
    compiled->pattern = pattern;
    compiled->master = master;
    compiled->groups = uregex_groupCount(master, &status);
    return IcuRegex(std::move(compiled));
}

IcuRegex::IcuRegex(std::unique_ptr<Compiled> compiled)
    : m_compiled(std::move(compiled))
{
}

IcuRegex::IcuRegex(IcuRegex&&) noexcept = default;
IcuRegex& IcuRegex::operator=(IcuRegex&&) noexcept = default;
IcuRegex::~IcuRegex() = default;

const QString& IcuRegex::pattern() const
{
    return m_compiled->pattern;
}

int IcuRegex::groupCount() const
{
    return m_compiled->groups;
}

std::optional<IcuRegex::Match> IcuRegex::firstMatch(const QString& text) const
{
    Borrowed matcher(*m_compiled, text);
    if (!matcher.find())
        return std::nullopt;
    Match match;
    match.groups.reserve(m_compiled->groups + 1);
    for (int group = 0; group <= m_compiled->groups; ++group) {
        const auto span = matcher.span(group);
        if (group == 0 && span)
            std::tie(match.start, match.end) = *span;
        match.groups.append(span ? std::optional<QString>(text.mid(span->first, span->second - span->first))
                                 : std::nullopt);
    }
    return match;
}

QString IcuRegex::replaceAll(const QString& text, const QString& replacement) const
{
    Borrowed matcher(*m_compiled, text);
    if (!matcher.find())
        return text;
    // Copying the pieces ourselves keeps the replacement literal; ICU's own replace reads "$n" and "\".
    QString out;
    qsizetype from = 0;
    do {
        const auto span = matcher.span(0);
        if (!span)
            break;
        out += QStringView(text).mid(from, span->first - from);
        out += replacement;
        from = span->second;
    } while (matcher.findNext());
    out += QStringView(text).mid(from);
    return out;
}

} // namespace orvane
