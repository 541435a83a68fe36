#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <memory>

namespace orvane {

// The user's answer to the app's request for the address book.
enum class ContactsAuthorizationStatus { notDetermined, restricted, denied, authorized };

// One contact, with only the ways to reach it.
struct ContactHandles {
    QStringList phoneNumbers;
    QStringList emailAddresses;

    bool operator==(const ContactHandles&) const = default;
};

// The user's address book. Reading never asks the user for access. Safe from any thread; the fetch
// blocks, so it belongs off the GUI thread.
class Contacts {
public:
    virtual ~Contacts() = default;

    virtual ContactsAuthorizationStatus authorizationStatus() const = 0;
    // The contacts whose name matches `name` by the address book's own rules; an error text when the
    // fetch failed.
    virtual std::expected<QList<ContactHandles>, QString> contactsMatching(const QString& name) const = 0;
    // The user's own card ("Me"), its phone numbers and e-mail addresses in the card's order, as stored; an error
    // text when there is none or the fetch failed.
    virtual std::expected<ContactHandles, QString> meCard() const = 0;

    // The desktop's address book (Evolution Data Server); without it, never authorized and every fetch fails.
    static std::shared_ptr<Contacts> live();
    // The process-wide address book: the live one unless replaced.
    static std::shared_ptr<Contacts> current();
    // Replaces it (tests install a fake); returns the previous one. Null restores the live one.
    static std::shared_ptr<Contacts> setCurrent(std::shared_ptr<Contacts> contacts);
};

} // namespace orvane
