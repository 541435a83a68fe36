#include "buyer/MessageDraft.h"

#include "foundation/queue/HandOff.h"
#include "foundation/text/Trim.h"
#include "platform/Contacts.h"
#include "platform/gui/MessageComposer.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace orvane {

void draftMessage(const QString& toContactNamed, const QString& text, std::function<void(bool)> completion)
{
    QThreadPool::globalInstance()->start(
        handedOff([name = toContactNamed, text, completion = std::move(completion)]() mutable {
            const std::optional<QString> handle = contactHandle(name);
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
    if (!matches || matches->size() != 1)
        return std::nullopt;
    const ContactHandles& contact = matches->first();
    if (!contact.phoneNumbers.isEmpty())
        return contact.phoneNumbers.first();
    if (!contact.emailAddresses.isEmpty())
        return contact.emailAddresses.first();
    return std::nullopt;
}

void composeMessage(const std::optional<QString>& handle, const QString& text, std::function<void(bool)> completion)
{
    const auto composer = MessageComposer::current();
    if (!composer->isAvailable()) {
        completion(false);
        return;
    }
    const QStringList recipients = handle ? QStringList{*handle} : QStringList{};
    const QStringList items{text};
    if (!composer->canPerform(items)) {
        completion(false);
        return;
    }
    composer->perform(recipients, items);
    completion(true);
}

} // namespace orvane
