#pragma once

#include <QByteArray>
#include <QLocale>
#include <QTemporaryDir>

#include <optional>

// For one scope, numbers as German writes them: the C library's LC_ALL (decimal comma, point between thousands) and
// Qt's default locale. Test machines carry no such locale, so a small one is built with localedef in a temporary
// folder.
class DecimalCommaLocale {
public:
    DecimalCommaLocale();
    ~DecimalCommaLocale();

    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    // False when the locale could not be built or switched to; nothing was changed then.
    bool active() const { return m_active; }

private:
    void restoreProcessLocale() const;

    QTemporaryDir m_folder;
    QByteArray m_previousLocale;
    std::optional<QByteArray> m_previousLocPath;
    QLocale m_previousQtLocale;
    bool m_active = false;
};
