/*
 * Hands out the address book for the process: the Evolution-backed one, or the one last given to
 * setCurrent().
 */
#include "platform/Contacts.h"

#include "platform/EvolutionContacts.h"
#include "platform/Replaceable.h"

namespace orvane {

namespace {

Replaceable<Contacts>& installedContacts()
{
    static Replaceable<Contacts> contacts(&Contacts::live);
    return contacts;
}

} // namespace

std::shared_ptr<Contacts> Contacts::live()
{
    // Built on the first call and shared by later ones.
    static const std::shared_ptr<Contacts> evolution = std::make_shared<EvolutionContacts>();
    return evolution;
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
