#pragma once

#include <QString>
#include <QUrl>

namespace orvane {

// The verification step of a Link wallet connection: the page to open and the phrase to enter there.
struct LinkVerificationPrompt {
    QUrl url;
    QString phrase;

    bool operator==(const LinkVerificationPrompt&) const = default;
};

} // namespace orvane
