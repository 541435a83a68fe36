#include "platform/gui/MessageDraft.h"

#include "foundation/log/Log.h"
#include "foundation/queue/HandOff.h"
#include "foundation/text/Trim.h"
#include "platform/Contacts.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace orvane {

namespace {

using HandleAnswer = std::function<void(std::optional<QString>)>;

// Looks the contact named `name` up on the global pool and hands its handle to `then` on the GUI thread, or none once
// `wait` has passed first: the address book's service may take long to start, and the draft goes on without it. A
// late answer is dropped. Called on the GUI thread.
void lookUpContact(const QString& name, std::chrono::milliseconds wait, HandleAnswer then)
{
    auto pending = std::make_shared<HandleAnswer>(std::move(then));
    // Only ever run on the GUI thread, so the two answers never race.
    const auto answer = [pending](const std::optional<QString>& handle) {
        if (!*pending)
            return;
        const HandleAnswer once = std::exchange(*pending, nullptr);
        once(handle);
    };
    QTimer::singleShot(wait, QCoreApplication::instance(), [pending, answer] {
        if (!*pending)
            return;
        systemLog(QStringLiteral("[Drafts] the address book did not answer in time; drafting without it"));
        answer(std::nullopt);
    });
    QThreadPool::globalInstance()->start(handedOff([name, answer] {
        const std::optional<QString> handle = contactHandle(name);
        QMetaObject::invokeMethod(QCoreApplication::instance(), handedOff([answer, handle] { answer(handle); }),
                                  Qt::QueuedConnection);
    }));
}

} // namespace

void draftMessage(const QString& toContactNamed, const QString& text, std::function<void(DraftOpened)> completion,
                  std::chrono::milliseconds addressBookWait)
{
    lookUpContact(toContactNamed, addressBookWait,
                  [text, completion = std::move(completion)](const std::optional<QString>& handle) mutable {
                      composeMessage(handle, text,
                                     [completion = std::move(completion),
                                      found = handle.has_value()](std::optional<DraftApp> app) {
                                         completion({app, found});
                                     });
                  });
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

void composeMessage(const std::optional<QString>& handle, const QString& text, MessageComposer::Opened completion)
{
    const auto composer = MessageComposer::current();
    if (!composer->draftApp(handle)) {
        completion(std::nullopt);
        return;
    }
    composer->open(handle, text, std::move(completion));
}

void draftToPerson(const QStringList& handles, const QString& name, const QString& text,
                   std::function<void(PersonDraftOutcome)> completion, std::chrono::milliseconds addressBookWait)
{
    lookUpContact(
        name, addressBookWait,
        [handles, text, completion = std::move(completion)](const std::optional<QString>& contact) mutable {
            using Kind = PersonDraftOutcome::Kind;
            QStringList tried = handles;
            if (contact && !tried.contains(*contact))
                tried.append(*contact);
            if (tried.isEmpty()) {
                completion({Kind::noHandle, std::nullopt});
                return;
            }
            const auto composer = MessageComposer::current();
            const auto handle = std::ranges::find_if(tried, [&composer](const QString& h) {
                return composer->draftApp(h).has_value();
            });
            if (handle == tried.end()) {
                completion({Kind::noApp, std::nullopt});
                return;
            }
            composer->open(*handle, text, [completion = std::move(completion)](std::optional<DraftApp> app) {
                completion(app ? PersonDraftOutcome{Kind::opened, app} : PersonDraftOutcome{Kind::failed, {}});
            });
        });
}

bool anyDraftApp()
{
    // A number asks for the texting app, no recipient for the mail app.
    const auto composer = MessageComposer::current();
    return composer->draftApp(QStringLiteral("+1")).has_value() || composer->draftApp(std::nullopt).has_value();
}

} // namespace orvane
