#pragma once

#include <QFlags>
#include <QList>
#include <QString>

#include <expected>
#include <memory>
#include <optional>

namespace orvane {

// A regular expression in ICU syntax, compiled once and run by ICU exactly as written: `\s` is
// Unicode white space, `\b` a Unicode word boundary, `$` also matches before a final line break,
// and case-insensitive matching folds Unicode case. Positions are UTF-16 offsets into the QString.
//
// One instance may serve any number of threads at once; a fixed pattern usually lives in a
// function-local static:
//
//   static const IcuRegex pattern = IcuRegex::compile(QStringLiteral("…"), IcuRegex::CaseInsensitive).value();
class IcuRegex {
public:
    enum Option : quint32 {
        NoOptions = 0,
        CaseInsensitive = 1u << 0,
    };
    Q_DECLARE_FLAGS(Options, Option)

    struct Match {
        qsizetype start = 0; // of the whole match
        qsizetype end = 0;
        // [0] the whole match, then each capture group in order; absent for a group that took no part.
        QList<std::optional<QString>> groups;
    };

    // Fails with ICU's reason and the offset in the pattern when it does not compile.
    static std::expected<IcuRegex, QString> compile(const QString& pattern, Options options = NoOptions);

    IcuRegex(IcuRegex&&) noexcept;
    IcuRegex& operator=(IcuRegex&&) noexcept;
    ~IcuRegex();

    const QString& pattern() const;
    int groupCount() const;

    // The leftmost match anywhere in `text`.
    std::optional<Match> firstMatch(const QString& text) const;
    // `text` with every match replaced by `replacement` taken literally: "$1" or "\1" in it are
    // inserted as they stand, never read as group references.
    QString replaceAll(const QString& text, const QString& replacement) const;

private:
    struct Compiled;
    class Borrowed;
    explicit IcuRegex(std::unique_ptr<Compiled> compiled);

    std::unique_ptr<Compiled> m_compiled;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(IcuRegex::Options)

} // namespace orvane
