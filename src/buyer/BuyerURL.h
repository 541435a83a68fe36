#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace orvane {

// A secure address from an address as the server sent it: spaces and tabs trimmed, "//…" and "http://…"
// (in any case) made https; none unless the result is an https URL, the scheme written in lower case, with a host.
std::optional<QUrl> buyerHTTPSURL(const std::optional<QString>& text);

} // namespace orvane
