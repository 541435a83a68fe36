#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace orvane {

// The verification step of a Link wallet connection: the page to open and the phrase to enter there.
struct LinkVerificationPrompt {
    QUrl url;
    QString phrase;

    bool operator==(const LinkVerificationPrompt&) const = default;

    // A child's output line {"event": "link_wallet_verification", "url": ..., "phrase": ...}, all
    // values text, whose URL is on the Link host (see isOnLinkHost). Anything else gives none,
    // silently; an empty `linkHost` accepts nothing. Safe on any thread.
    static std::optional<LinkVerificationPrompt> fromEventLine(const QString& line, const QString& linkHost);
    // Whether `url` is https on `linkHost` or one of its subdomains (compared lower-cased). A `linkHost` that is this
    // computer's loopback address (a Link stand-in running here) takes that exact host over http or https.
    static bool isOnLinkHost(const QUrl& url, const QString& linkHost);
    // Opens a page of Link (on the configured Link host) in the default browser; any other URL only when it is an
    // outside link SafeURLOpener opens.
    static bool openPage(const QUrl& url);

    // Asks the user to open the page, window-modal on the active window when there is one. GUI thread.
    void presentAlert() const;
};

} // namespace orvane
