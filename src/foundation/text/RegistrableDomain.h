#pragma once

#include <QString>

#include <optional>

namespace orvane {

// A host name in ACE form ("www.xn--mazon-3ve.com"), lower case and without a trailing dot; none when it is no host
// name (empty, a blank or a character IDNA refuses).
std::optional<QString> aceHost(const QString& host);

// The part of a host that one owner registered, by the public suffix list: "amazon.com" for "www.amazon.com",
// "shop.myshopify.com" for "evil.shop.myshopify.com", in ACE form. None for a host that is itself a public suffix
// ("com", "co.uk", "myshopify.com") or no host name at all: such a name is shared by sites that are not one store.
std::optional<QString> registrableDomain(const QString& host);

// A host name as the app shows it: in Unicode ("bücher.de") when every label reads as the letters it holds, in ACE
// form ("xn--mazon-3ve.com") when a label mixes scripts, holds characters the spoof checker refuses, or is a non-ASCII
// label whose look-alike skeleton is plain ASCII (a Cyrillic "аррӏе" that reads as "apple"). Lower case, without a
// trailing dot; empty for a text that is no host name.
QString shownHost(const QString& host);

} // namespace orvane
