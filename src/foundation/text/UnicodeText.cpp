#include "foundation/text/UnicodeText.h"

#include "foundation/text/IcuText.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <QtGlobal>

#include <algorithm>
#include <optional>

namespace orvane {

namespace {

// Below U+0300 nothing extends or joins a character: every code unit stands alone except CR LF.
bool breaksAtEveryUnit(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300; });
}

bool isCrLf(const QString& text, qsizetype at)
{
    return text.at(at) == u'\r' && at + 1 < text.size() && text.at(at + 1) == u'\n';
}

// One character break iterator per thread: opening one is costly, pointing it at a text is not.
class CharacterBreaks {
public:
    CharacterBreaks()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        if (U_FAILURE(status))
            qFatal("ICU has no character break data: %s", u_errorName(status));
    }
    ~CharacterBreaks() { ubrk_close(m_iterator); }
    CharacterBreaks(const CharacterBreaks&) = delete;
    CharacterBreaks& operator=(const CharacterBreaks&) = delete;

    // Calls `visit(start, end)` for each character of `text`, in order, until it returns false.
    template <class Visit>
    void forEach(const QString& text, Visit visit)
    {
        UErrorCode status = U_ZERO_ERROR;
        ubrk_setText(m_iterator, icuText(text), int32_t(text.size()), &status);
        if (U_FAILURE(status))
            qFatal("ICU could not take a text of %lld units: %s", qlonglong(text.size()), u_errorName(status));
        qsizetype start = ubrk_first(m_iterator);
        for (int32_t end = ubrk_next(m_iterator); end != UBRK_DONE; end = ubrk_next(m_iterator)) {
            const bool more = visit(start, qsizetype(end));
            start = end;
            if (!more)
                break;
        }
        // The iterator must not keep pointing at a text that may go away.
        ubrk_setText(m_iterator, u"", 0, &status);
    }

    static CharacterBreaks& local()
    {
        thread_local CharacterBreaks breaks;
        return breaks;
    }

private:
    UBreakIterator* m_iterator = nullptr;
};

// Visits each character of `text` as (start, end) until `visit` returns false.
template <class Visit>
void forEachGrapheme(const QString& text, Visit visit)
{
    if (!breaksAtEveryUnit(text)) {
        CharacterBreaks::local().forEach(text, visit);
        return;
    }
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype end = i + (isCrLf(text, i) ? 2 : 1);
        if (!visit(i, end))
            return;
        i = end;
    }
}

using CaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

QString mapCase(const QString& text, CaseMapping map)
{
    if (text.isEmpty())
        return text;
    // Mappings rarely grow a text; one retry with the exact size covers those that do ("ß" → "SS").
    QString out(text.size(), Qt::Uninitialized);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = map(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), icuText(text),
                                   int32_t(text.size()), "", &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(length);
            continue;
        }
        if (U_FAILURE(status))
            qFatal("ICU case mapping failed: %s", u_errorName(status));
        out.resize(length);
        return out;
    }
    qFatal("ICU case mapping did not settle on a length");
}

// The first scalar of `character`, or none for an empty text (a lone surrogate stands for itself).
std::optional<UChar32> firstScalar(const QString& character)
{
    if (character.isEmpty())
        return std::nullopt;
    const QChar first = character.at(0);
    if (first.isHighSurrogate() && character.size() > 1 && character.at(1).isLowSurrogate())
        return UChar32(QChar::surrogateToUcs4(first, character.at(1)));
    return UChar32(first.unicode());
}

bool trimsAway(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 0x09 && u <= 0x0D) || u == 0x85)
        return true;
    // In ASCII only the space is in category Z; every text's ends are looked at, mostly ASCII.
    if (u < 0x80)
        return u == 0x20;
    // Category Z has no scalars beyond the BMP, so a surrogate is never one of them.
    const int8_t type = u_charType(u);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

} // namespace

QStringList graphemes(const QString& text)
{
    QStringList out;
    forEachGrapheme(text, [&](qsizetype start, qsizetype end) {
        out.append(text.mid(start, end - start));
        return true;
    });
    return out;
}

QString firstGrapheme(const QString& text)
{
    qsizetype length = 0;
    forEachGrapheme(text, [&](qsizetype, qsizetype end) {
        length = end;
        return false;
    });
    return text.left(length);
}

qsizetype graphemeCount(const QString& text)
{
    qsizetype count = 0;
    forEachGrapheme(text, [&](qsizetype, qsizetype) {
        ++count;
        return true;
    });
    return count;
}

qsizetype scalarCount(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++count) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
    }
    return count;
}

QStringView detail::trimmedViewOfUnusualEnds(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trimsAway(text.at(begin)))
        ++begin;
    while (end > begin && trimsAway(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

QString trimmed(const QString& text)
{
    const QStringView view = trimmedView(text);
    return view.size() == text.size() ? text : text.mid(view.data() - text.constData(), view.size());
}

QString lowercased(const QString& text)
{
    // ASCII maps the same way in every locale; Qt does it without a round trip through ICU.
    return isAscii(text) ? text.toLower() : mapCase(text, u_strToLower);
}

QString uppercased(const QString& text)
{
    return isAscii(text) ? text.toUpper() : mapCase(text, u_strToUpper);
}

QString capitalizedWords(const QString& text)
{
    QString out;
    bool wordStart = true;
    for (const QString& character : graphemes(text)) {
        const bool space = isWhiteSpace(character);
        out += space ? character : wordStart ? uppercased(character) : lowercased(character);
        wordStart = space;
    }
    return out;
}

QString labelWords(const QString& key)
{
    QString spaced = key;
    spaced.replace(u'_', u' ');
    return capitalizedWords(spaced);
}

bool isNumberCharacter(const QString& character)
{
    const auto scalar = firstScalar(character);
    return scalar && u_getIntPropertyValue(*scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isLetter(const QString& character)
{
    const auto scalar = firstScalar(character);
    return scalar && u_hasBinaryProperty(*scalar, UCHAR_ALPHABETIC);
}

bool isUppercaseLetter(const QString& character)
{
    const auto scalar = firstScalar(character);
    return scalar && u_hasBinaryProperty(*scalar, UCHAR_UPPERCASE);
}

bool isWhiteSpace(const QString& character)
{
    return !character.isEmpty() && trimsAway(character.at(0));
}

QString withoutDirectionControls(const QString& text)
{
    const auto control = [](QChar c) { return isDirectionControl(c.unicode()); };
    // Every one of them is in the first plane, so a code unit is enough; most texts hold none and are not copied.
    if (std::none_of(text.cbegin(), text.cend(), control))
        return text;
    QString out = text;
    out.removeIf(control);
    return out;
}

} // namespace orvane
