/*
 * Compiles a locale that holds only number rules into a temporary folder and points LOCPATH there,
 * so that setlocale() finds it. Qt's default locale changes only after the C library has shown
 * that it uses the comma. Both settings belong to the whole process, so nested objects must end in
 * reverse order.
 */
#include "DecimalCommaLocale.h"

#include <QFile>
#include <QProcess>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {

// Only the numbers; localedef fills in the other categories as in the C locale.
constexpr char kSource[] = "LC_NUMERIC\n"
                           "decimal_point \"<U002C>\"\n"
                           "thousands_sep \"<U002E>\"\n"
                           "grouping 3;3\n"
                           "END LC_NUMERIC\n";

constexpr char kName[] = "de_DE";

} // namespace

DecimalCommaLocale::DecimalCommaLocale()
{
    if (!m_folder.isValid())
        return;
    QFile source(m_folder.filePath(QStringLiteral("source")));
    if (!source.open(QIODevice::WriteOnly) || source.write(kSource) < 0)
        return;
    // Flushes the text to disk before localedef reads it.
    source.close();
    QProcess localedef;
    // -c: the categories left out only warn (and make the exit status 1), so success shows in the switch below.
    localedef.start(QStringLiteral("localedef"), {QStringLiteral("-c"), QStringLiteral("-i"), source.fileName(),
                                                  m_folder.filePath(QString::fromLatin1(kName))});
    if (!localedef.waitForFinished(60'000))
        return;

    // Copied at once, because a later setlocale() call may overwrite the returned string.
    m_previousLocale = std::setlocale(LC_ALL, nullptr);
    if (const char* path = std::getenv("LOCPATH"))
        m_previousLocPath = QByteArray(path);
    ::setenv("LOCPATH", m_folder.path().toLocal8Bit().constData(), 1);
    // The name alone proves little, so the decimal point is checked too: 1.5 must print as "1,5".
    if (!std::setlocale(LC_ALL, kName) || std::strcmp(std::localeconv()->decimal_point, ",") != 0) {
        restoreProcessLocale();
        return;
    }
    m_previousQtLocale = QLocale();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Set last: after an early return the destructor has nothing to undo.
    m_active = true;
}

DecimalCommaLocale::~DecimalCommaLocale()
{
    if (!m_active)
        return;
    QLocale::setDefault(m_previousQtLocale);
    restoreProcessLocale();
}

void DecimalCommaLocale::restoreProcessLocale() const
{
    std::setlocale(LC_ALL, m_previousLocale.constData());
    // An unset LOCPATH is kept apart from an empty one, so each comes back as it was.
    if (m_previousLocPath)
        ::setenv("LOCPATH", m_previousLocPath->constData(), 1);
    else
        ::unsetenv("LOCPATH");
}
