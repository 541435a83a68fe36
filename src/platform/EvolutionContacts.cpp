#include "platform/EvolutionContacts.h"

#include "foundation/log/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

// GIO names a struct member `signals`, which Qt defines as a keyword: undefined around the headers only.
#undef signals
#include <libebook/libebook.h>
#define signals Q_SIGNALS

#include <dlfcn.h>

#include <optional>

namespace orvane {

namespace {

// The address book library, opened on first use and never closed (its object types stay registered). Linked, it
// and the fifty libraries it brings (mail, phone numbers, Kerberos, NSS) would be loaded at every start of the app
// for a feature used now and then.
struct AddressBookLibrary {
    decltype(&e_source_registry_new_sync) registryNew = nullptr;
    decltype(&e_source_registry_list_enabled) listEnabled = nullptr;
    decltype(&e_source_registry_ref_builtin_address_book) builtinBook = nullptr;
    decltype(&e_source_get_uid) sourceUid = nullptr;
    decltype(&e_book_client_connect_sync) connect = nullptr;
    decltype(&e_book_client_get_contacts_sync) getContacts = nullptr;
    decltype(&e_book_client_get_contact_sync) getContact = nullptr;
    decltype(&e_book_query_field_test) fieldTest = nullptr;
    decltype(&e_book_query_to_string) queryText = nullptr;
    decltype(&e_book_query_unref) queryUnref = nullptr;
    decltype(&e_contact_get) contactGet = nullptr;

    // The library's functions; none (logged once) when it cannot be opened.
    static const AddressBookLibrary* get()
    {
        static const std::optional<AddressBookLibrary> loaded = []() -> std::optional<AddressBookLibrary> {
            void* library = dlopen(ORVANE_EBOOK_SONAME, RTLD_NOW | RTLD_LOCAL);
            if (!library) {
                systemLog(QStringLiteral("[Contacts] address book library unavailable: ")
                          + QString::fromLocal8Bit(dlerror()));
                return std::nullopt;
            }
            AddressBookLibrary api;
            bool complete = true;
            const auto bind = [&](auto& function, const char* name) {
                function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
                if (!function) {
                    systemLog(QStringLiteral("[Contacts] address book library lacks ") + QLatin1String(name));
                    complete = false;
                }
            };
            bind(api.registryNew, "e_source_registry_new_sync");
            bind(api.listEnabled, "e_source_registry_list_enabled");
            bind(api.builtinBook, "e_source_registry_ref_builtin_address_book");
            bind(api.sourceUid, "e_source_get_uid");
            bind(api.connect, "e_book_client_connect_sync");
            bind(api.getContacts, "e_book_client_get_contacts_sync");
            bind(api.getContact, "e_book_client_get_contact_sync");
            bind(api.fieldTest, "e_book_query_field_test");
            bind(api.queryText, "e_book_query_to_string");
            bind(api.queryUnref, "e_book_query_unref");
            bind(api.contactGet, "e_contact_get");
            if (!complete)
                return std::nullopt;
            return api;
        }();
        return loaded ? &*loaded : nullptr;
    }
};

const QString kNoAddressBook = QStringLiteral("The address book isn't available on this computer.");
const QString kNoMeCard = QStringLiteral("There is no card of your own in the address book.");
// A connection to an address book does not wait for it to come online: a remote one's offline copy answers a name
// search, and waiting held every draft for seconds on a book that never connects.
constexpr guint32 kConnectSeconds = static_cast<guint32>(-1);

template <class T>
struct Unref {
    void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref<T>>;

QString takeError(GError*& error)
{
    QString text = error ? QString::fromUtf8(error->message) : QString();
    g_clear_error(&error);
    return text;
}

// A list of strings `e_contact_get` hands over, in the card's order; taken and freed.
QStringList takeStrings(gpointer list)
{
    QStringList out;
    auto* items = static_cast<GList*>(list);
    for (GList* item = items; item; item = item->next) {
        if (item->data)
            out.append(QString::fromUtf8(static_cast<const char*>(item->data)));
    }
    g_list_free_full(items, g_free);
    return out;
}

ContactHandles handlesOf(const AddressBookLibrary& eds, EContact* contact)
{
    return ContactHandles{takeStrings(eds.contactGet(contact, E_CONTACT_TEL)),
                          takeStrings(eds.contactGet(contact, E_CONTACT_EMAIL))};
}

// The uid of the user's own card, as GNOME Contacts and Evolution store it; empty when none is set or the setting is
// not installed.
QString selfContactUid()
{
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    GSettingsSchema* schema = schemas ? g_settings_schema_source_lookup(schemas, EvolutionContacts::kSelfSchema, TRUE)
                                      : nullptr;
    if (!schema)
        return {};
    const bool hasKey = g_settings_schema_has_key(schema, EvolutionContacts::kSelfKey);
    g_settings_schema_unref(schema);
    if (!hasKey)
        return {};
    Owned<GSettings> settings(g_settings_new(EvolutionContacts::kSelfSchema));
    gchar* uid = g_settings_get_string(settings.get(), EvolutionContacts::kSelfKey);
    const QString out = QString::fromUtf8(uid);
    g_free(uid);
    return out;
}

} // namespace

// The registry of address books, made on first use. GDBus hands its signals to the main context that was the
// thread's default when it was made; pool threads never run theirs, so the calls run with a context of our own
// made the default, and that context is drained after each call.
struct EvolutionContacts::Books {
    GMainContext* context = g_main_context_new();
    ESourceRegistry* registry = nullptr;
    const AddressBookLibrary* eds = nullptr;

    Books() = default;
    Books(const Books&) = delete;
    Books& operator=(const Books&) = delete;
    ~Books()
    {
        g_main_context_push_thread_default(context);
        g_clear_object(&registry);
        g_main_context_pop_thread_default(context);
        drain();
        g_main_context_unref(context);
    }

    void drain()
    {
        while (g_main_context_iteration(context, FALSE)) {}
    }

    template <class F>
    auto run(F&& call)
    {
        g_main_context_push_thread_default(context);
        auto result = call();
        g_main_context_pop_thread_default(context);
        drain();
        return result;
    }

    // The registry, connected on first use; null (with the reason logged) while the service cannot be reached.
    ESourceRegistry* sources()
    {
        if (registry)
            return registry;
        eds = AddressBookLibrary::get();
        if (!eds)
            return nullptr;
        GError* error = nullptr;
        registry = eds->registryNew(nullptr, &error);
        if (!registry)
            systemLog(QStringLiteral("[Contacts] address book registry unavailable: ") + takeError(error));
        return registry;
    }

    Owned<EBookClient> open(ESource* source)
    {
        GError* error = nullptr;
        EClient* client = eds->connect(source, kConnectSeconds, nullptr, &error);
        if (!client) {
            systemLog(QStringLiteral("[Contacts] could not open address book ")
                      + QString::fromUtf8(eds->sourceUid(source)) + QStringLiteral(": ") + takeError(error));
            return nullptr;
        }
        // What connecting to an address book source makes is a book client. (The checked casts would need the
        // library's type functions at link time.)
        return Owned<EBookClient>(reinterpret_cast<EBookClient*>(client));
    }
};

EvolutionContacts::EvolutionContacts()
    : m_books(std::make_unique<Books>())
{
}

EvolutionContacts::~EvolutionContacts() = default;

ContactsAuthorizationStatus EvolutionContacts::authorizationStatus() const
{
    // Asked on the GUI thread: the bus only, never the address book itself.
    const QDBusConnection session = QDBusConnection::sessionBus();
    QDBusConnectionInterface* bus = session.isConnected() ? session.interface() : nullptr;
    const QString service = QString::fromLatin1(kRegistryService);
    if (bus && (bus->isServiceRegistered(service) || bus->activatableServiceNames().value().contains(service)))
        return ContactsAuthorizationStatus::authorized;
    // No prompt could grant anything without the service.
    return ContactsAuthorizationStatus::restricted;
}

std::expected<QList<ContactHandles>, QString> EvolutionContacts::contactsMatching(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    return m_books->run([&]() -> std::expected<QList<ContactHandles>, QString> {
        ESourceRegistry* registry = m_books->sources();
        if (!registry)
            return std::unexpected(kNoAddressBook);
        // The address book's own name rule: the full name or any part of the name begins with the text.
        const AddressBookLibrary& eds = *m_books->eds;
        EBookQuery* query = eds.fieldTest(E_CONTACT_FULL_NAME, E_BOOK_QUERY_BEGINS_WITH, name.toUtf8().constData());
        gchar* expression = eds.queryText(query);
        eds.queryUnref(query);

        QList<ContactHandles> matches;
        int read = 0;
        GList* books = eds.listEnabled(registry, E_SOURCE_EXTENSION_ADDRESS_BOOK);
        for (GList* item = books; item; item = item->next) {
            const Owned<EBookClient> client = m_books->open(static_cast<ESource*>(item->data));
            if (!client)
                continue;
            GSList* contacts = nullptr;
            GError* error = nullptr;
            if (!eds.getContacts(client.get(), expression, &contacts, nullptr, &error)) {
                systemLog(QStringLiteral("[Contacts] address book search failed: ") + takeError(error));
                continue;
            }
            ++read;
            for (GSList* contact = contacts; contact; contact = contact->next)
                matches.append(handlesOf(eds, static_cast<EContact*>(contact->data)));
            g_slist_free_full(contacts, g_object_unref);
        }
        g_list_free_full(books, g_object_unref);
        g_free(expression);
        if (read == 0)
            return std::unexpected(kNoAddressBook);
        return matches;
    });
}

std::expected<ContactHandles, QString> EvolutionContacts::meCard() const
{
    std::lock_guard lock(m_mutex);
    return m_books->run([&]() -> std::expected<ContactHandles, QString> {
        const QString uid = selfContactUid();
        if (uid.isEmpty())
            return std::unexpected(kNoMeCard);
        ESourceRegistry* registry = m_books->sources();
        if (!registry)
            return std::unexpected(kNoAddressBook);
        // The self card lives in the built-in address book, as the desktop's contacts apps keep it.
        const AddressBookLibrary& eds = *m_books->eds;
        const Owned<ESource> builtin(eds.builtinBook(registry));
        const Owned<EBookClient> client = builtin ? m_books->open(builtin.get()) : nullptr;
        if (!client)
            return std::unexpected(kNoAddressBook);
        EContact* contact = nullptr;
        GError* error = nullptr;
        if (!eds.getContact(client.get(), uid.toUtf8().constData(), &contact, nullptr, &error)) {
            systemLog(QStringLiteral("[Contacts] own card unreadable: ") + takeError(error));
            return std::unexpected(kNoMeCard);
        }
        const Owned<EContact> card(contact);
        return handlesOf(eds, card.get());
    });
}

} // namespace orvane
