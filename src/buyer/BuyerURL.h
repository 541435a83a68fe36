#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace orvane {

// A secure address from an address as the server sent it: spaces and tabs trimmed, "//…" and "http://…"
// (in any case) made https; none unless the result is an https URL, the scheme written in lower case, with a host.
std::optional<QUrl> buyerHTTPSURL(const std::optional<QString>& text);

// A store's product, store or cart link, parsed unchanged; none unless it is https with a host. Links scraped
// from stores go through this before the opener, which would hand a "mailto:" to the mail client.
std::optional<QUrl> storeLinkURL(const QString& text);

} // namespace orvane
