#include "platform/Contacts.h"

#include "platform/Replaceable.h"

namespace orvane {

namespace {

class UnavailableContacts final : public Contacts {
public:
    // Restricted rather than not determined: no prompt could ever grant access here.
    ContactsAuthorizationStatus authorizationStatus() const override { return ContactsAuthorizationStatus::restricted; }

    std::expected<QList<ContactHandles>, QString> contactsMatching(const QString&) const override
    {
        return std::unexpected(QStringLiteral("Contacts are not available on this system."));
    }

    std::expected<ContactHandles, QString> meCard() const override
    {
        return std::unexpected(QStringLiteral("Contacts are not available on this system."));
    }
};

Replaceable<Contacts>& installedContacts()
{
    static Replaceable<Contacts> contacts(&Contacts::live);
    return contacts;
}

} // namespace

std::shared_ptr<Contacts> Contacts::live()
{
    static const std::shared_ptr<Contacts> unavailable = std::make_shared<UnavailableContacts>();
    return unavailable;
}

std::shared_ptr<Contacts> Contacts::current()
{
    return installedContacts().get();
}

std::shared_ptr<Contacts> Contacts::setCurrent(std::shared_ptr<Contacts> contacts)
{
    return installedContacts().replace(std::move(contacts));
}

} // namespace orvane
