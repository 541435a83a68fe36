#pragma once

#include "platform/Contacts.h"

#include <memory>
#include <mutex>

namespace orvane {

// The address book of GNOME Contacts and Evolution: Evolution Data Server's enabled address books, and its self
// contact as the Me card. There is no access prompt: the address book is readable whenever its service is on the
// session bus or can be started there. The fetches block on the service.
class EvolutionContacts final : public Contacts {
public:
    // The service that lists the address books.
    static constexpr const char* kRegistryService = "org.gnome.evolution.dataserver.Sources5";
    // Where the address book keeps the uid of the user's own card.
    static constexpr const char* kSelfSchema = "org.gnome.evolution-data-server.addressbook";
    static constexpr const char* kSelfKey = "self-contact-uid";

    EvolutionContacts();
    ~EvolutionContacts() override;

    ContactsAuthorizationStatus authorizationStatus() const override;
    std::expected<QList<ContactHandles>, QString> contactsMatching(const QString& name) const override;
    std::expected<ContactHandles, QString> meCard() const override;

private:
    struct Books;

    mutable std::mutex m_mutex;
    std::unique_ptr<Books> m_books;
};

} // namespace orvane
