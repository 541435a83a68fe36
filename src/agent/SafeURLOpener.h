#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace orvane {

class Workspace;

// Opens outside links in the user's default handler, but only for the schemes "https" and
// "mailto" (compared lower-cased). Any other scheme, or none, is refused with a system-log line. A mail
// link opens as the draft it describes (one plain address, subject, body), rebuilt; one without a
// single plain address is refused.
class SafeURLOpener {
public:
    SafeURLOpener() = delete;

    // The URL as text, so the refusal line can show the scheme as the text spells it.
    static bool open(const QString& url);
    static bool open(const QString& url, Workspace& workspace);
    // Qt keeps a QUrl's scheme lower-cased; the refusal line shows it that way.
    static bool open(const QUrl& url);

    // Why `url` would not be opened, as one sentence to show where the user asked for it; none when it would be.
    static std::optional<QString> refusal(const QString& url);

    // The scheme as written ("HTTPS" stays "HTTPS"), or empty when the text has none.
    static QString schemeAsWritten(const QString& url);
};

} // namespace orvane
