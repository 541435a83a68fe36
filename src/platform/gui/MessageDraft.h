#pragma once

#include "platform/gui/MessageComposer.h"

#include <QString>
#include <QStringList>

#include <chrono>

#include <functional>
#include <optional>

namespace orvane {

// How long a draft waits for the address book before it goes on without it: its service may take long to start.
inline constexpr std::chrono::milliseconds kAddressBookWait{3000};

// What became of a draft to a contact: the app it opened in (none: nothing opened), and whether the address book
// gave it a recipient.
struct DraftOpened {
    std::optional<DraftApp> app;
    bool toRecipient = false;

    bool operator==(const DraftOpened&) const = default;
};

// Opens a message draft to the contact of that name with the text, for the user to review and send. The
// contact is looked up on the global thread pool; the draft opens on the GUI thread, where `completion`
// runs exactly once, always after this call has returned. Without a single matching contact, or an address book that
// does not answer within `addressBookWait`, the draft opens without a recipient.
void draftMessage(const QString& toContactNamed, const QString& text, std::function<void(DraftOpened)> completion,
                  std::chrono::milliseconds addressBookWait = kAddressBookWait);

// The first phone number, else the first e-mail address, of the one contact matching `name`; none
// without access to the contacts (never asked for here), for a blank name, a failed fetch, or not
// exactly one match. Blocks on the address book: not for the GUI thread.
std::optional<QString> contactHandle(const QString& named);

// On the GUI thread: opens the draft with the text, to the handle when there is one, and calls
// `completion` with the app it opened in, none when this desktop has no handler for it or the handler failed.
void composeMessage(const std::optional<QString>& handle, const QString& text, MessageComposer::Opened completion);

// What came of a draft to a person.
struct PersonDraftOutcome {
    enum class Kind {
        opened,   // in `app`
        noHandle, // no phone number or e-mail address is known for the person
        noApp,    // some are, but this desktop has no app for any of them
        failed,   // the app that should have taken it did not
    };
    Kind kind = Kind::noHandle;
    std::optional<DraftApp> app;

    bool operator==(const PersonDraftOutcome&) const = default;
};

// Opens a draft of `text` to a person, to the first of their handles that this desktop has an app for: `handles`
// (phone numbers or e-mail addresses, in the order to try), then the address book's handle for the contact of that
// name. The address book is read on the global thread pool, and left out when it does not answer within
// `addressBookWait`; `completion` runs once, on the GUI thread, always after this call has returned. A draft never
// opens without a recipient here.
void draftToPerson(const QStringList& handles, const QString& name, const QString& text,
                   std::function<void(PersonDraftOutcome)> completion,
                   std::chrono::milliseconds addressBookWait = kAddressBookWait);

// Whether this desktop opens any draft at all: a texting app or a mail app.
bool anyDraftApp();

} // namespace orvane
