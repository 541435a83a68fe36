#pragma once

#include <QString>

#include <optional>

namespace orvane {

// The service keeps some texts sealed; they begin "kenc:" and are never shown, rewritten or
// decoded. The prefix is the only test, on the text exactly as received (no trimming first).
bool isSealedText(const QString& text);

// The person pages and the canvas seal one version only: "kenc:v1:" at the start once trimmed, so
// leading blanks do not uncover a sealed text and other "kenc:" texts stay readable there.
bool isSealedOnceTrimmed(const QString& text);

// The person pages' readable form: `text` trimmed, when that is not empty and not sealed as above.
std::optional<QString> readableOnceTrimmed(const std::optional<QString>& text);

// `text` when it is present, not empty and not sealed.
std::optional<QString> readableText(const std::optional<QString>& text);

// The readable ones of `subject` and `value` joined by ": ", after "not " when `polarity` is
// exactly "negative"; absent when neither is readable.
std::optional<QString> structuredText(const std::optional<QString>& subject, const std::optional<QString>& value,
                                      const std::optional<QString>& polarity);

} // namespace orvane
