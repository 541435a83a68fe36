/*
 * Turns a contact's name and a text into an open message draft in two hops: a pool thread does the
 * slow address book lookup, then a queued call carries the handle to the GUI thread, where the
 * composer opens the draft. The completion is moved along the chain, so one step holds it at a
 * time.
 */
#include "buyer/MessageDraft.h"

#include "foundation/queue/HandOff.h"
#include "foundation/text/Trim.h"
#include "platform/Contacts.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace orvane {

void draftMessage(const QString& toContactNamed, const QString& text, MessageComposer::Opened completion)
{
    QThreadPool::globalInstance()->start(
        handedOff([name = toContactNamed, text, completion = std::move(completion)]() mutable {
            const std::optional<QString> handle = contactHandle(name);
            // The application object lives on the GUI thread, so a call queued to it runs there
            // and not on this pool thread.
            QMetaObject::invokeMethod(QCoreApplication::instance(),
                                      handedOff([handle, text, completion = std::move(completion)]() mutable {
                                          composeMessage(handle, text, std::move(completion));
                                      }),
                                      Qt::QueuedConnection);
        }));
}

std::optional<QString> contactHandle(const QString& named)
{
    const auto contacts = Contacts::current();
    if (contacts->authorizationStatus() != ContactsAuthorizationStatus::authorized)
        return std::nullopt;
    if (trimSpacesAndTabs(named).isEmpty())
        return std::nullopt;
    // Matching is the address book's own; it gets the name as the caller wrote it.
    const auto matches = contacts->contactsMatching(named);
    // Two contacts matching one name give none, as no match does: picking one could address the
    // draft to the wrong person.
    if (!matches || matches->size() != 1)
        return std::nullopt;
    const ContactHandles& contact = matches->first();
    if (!contact.phoneNumbers.isEmpty())
        return contact.phoneNumbers.first();
    if (!contact.emailAddresses.isEmpty())
        return contact.emailAddresses.first();
    return std::nullopt;
}

void composeMessage(const std::optional<QString>& handle, const QString& text, MessageComposer::Opened completion)
{
    const auto composer = MessageComposer::current();
    if (!composer->draftApp(handle)) {
        // `open` is not reached on this path, so the completion has to be called here.
        completion(std::nullopt);
        return;
    }
    composer->open(handle, text, std::move(completion));
}

} // namespace orvane
