#pragma once

#include "platform/gui/MessageComposer.h"

#include <QString>

#include <functional>
#include <optional>

namespace orvane {

// Opens a message draft to the contact of that name with the text, for the user to review and send. The
// contact is looked up on the global thread pool; the draft opens on the GUI thread, where `completion`
// runs exactly once, always after this call has returned: with the app the draft opened in, none when nothing
// opened. Without a single matching contact the draft opens without a recipient.
void draftMessage(const QString& toContactNamed, const QString& text, MessageComposer::Opened completion);

// The first phone number, else the first e-mail address, of the one contact matching `name`; none
// without access to the contacts (never asked for here), for a blank name, a failed fetch, or not
// exactly one match. Blocks on the address book: not for the GUI thread.
std::optional<QString> contactHandle(const QString& named);

// On the GUI thread: opens the draft with the text, to the handle when there is one, and calls
// `completion` with the app it opened in, none when this desktop has no handler for it or the handler failed.
void composeMessage(const std::optional<QString>& handle, const QString& text, MessageComposer::Opened completion);

} // namespace orvane
