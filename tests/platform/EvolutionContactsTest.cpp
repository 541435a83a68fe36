#include "platform/EvolutionContacts.h"

#include <QProcess>
#include <QTemporaryDir>

#include <future>

// GIO names a struct member `signals`, which Qt defines as a keyword: undefined around the headers only.
#undef signals
#include <libebook/libebook.h>
#define signals Q_SIGNALS

#include <gtest/gtest.h>

// Under the address sanitizer, reports of this program unwind through GLib and the address book libraries (built
// without frame pointers), so a leak inside them can be told apart by its stack. No effect in other builds.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

using namespace orvane;

namespace {

// A session bus of the test's own whose services run in a throwaway home, so the address book service it starts
// reads and writes nothing of the user's. This process talks to it from the start: each test runs in a process of
// its own, and nothing here has reached a session bus before.
class AddressBookBus {
public:
    AddressBookBus()
    {
        const QString root = m_home.path();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, folder] :
             {std::pair{"HOME", ""}, std::pair{"XDG_CONFIG_HOME", "/config"}, std::pair{"XDG_DATA_HOME", "/data"},
              std::pair{"XDG_CACHE_HOME", "/cache"}, std::pair{"XDG_RUNTIME_DIR", "/run"}}) {
            const QString path = root + QString::fromLatin1(folder);
            QDir().mkpath(path);
            env.insert(QString::fromLatin1(name), path);
        }
        QFile::setPermissions(root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments(
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000)) {
            m_problem = QStringLiteral("dbus-daemon did not start");
            return;
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        // The Me card's uid is read from these settings, in this process.
        qputenv("GSETTINGS_BACKEND", "memory");
    }
    ~AddressBookBus()
    {
        // The address book service leaves with its bus.
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

    std::optional<QString> problem() const { return m_problem.isEmpty() ? std::nullopt : std::optional(m_problem); }

private:
    QTemporaryDir m_home;
    QProcess m_daemon;
    QString m_address;
    QString m_problem;
};

// Adds the vCard to the built-in address book; its uid.
QString addContact(EBookClient* book, const char* vcard)
{
    EContact* contact = e_contact_new_from_vcard(vcard);
    gchar* uid = nullptr;
    GError* error = nullptr;
    const bool added = e_book_client_add_contact_sync(book, contact, E_BOOK_OPERATION_FLAG_NONE, &uid, nullptr, &error);
    g_object_unref(contact);
    EXPECT_TRUE(added) << (error ? error->message : "");
    g_clear_error(&error);
    const QString out = QString::fromUtf8(uid);
    g_free(uid);
    return out;
}

TEST(EvolutionContactsTest, ReadsNamedContactsAndTheSelfContactFromTheDesktopsAddressBook)
{
    AddressBookBus bus;
    if (const auto problem = bus.problem())
        GTEST_SKIP() << "no private session bus for the address book: " << qPrintable(*problem);
    GError* error = nullptr;
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
    if (!registry) {
        const QString reason = QString::fromUtf8(error ? error->message : "no reason given");
        g_clear_error(&error);
        GTEST_SKIP() << "Evolution Data Server did not start on the private bus: " << qPrintable(reason);
    }
    ESource* builtin = e_source_registry_ref_builtin_address_book(registry);
    ASSERT_NE(builtin, nullptr);
    EClient* client = e_book_client_connect_sync(builtin, 30, nullptr, &error);
    ASSERT_NE(client, nullptr) << (error ? error->message : "");
    EBookClient* book = E_BOOK_CLIENT(client);
    const QString self = addContact(book, "BEGIN:VCARD\nVERSION:3.0\nFN:Ada Lovelace\nN:Lovelace;Ada;;;\n"
                                          "TEL;TYPE=CELL:+1 555 010 0199\nEMAIL:ada@home.example\n"
                                          "TEL;TYPE=HOME:+44 20 7946 0000\nEND:VCARD");
    addContact(book, "BEGIN:VCARD\nVERSION:3.0\nFN:Grace Hopper\nN:Hopper;Grace;;;\nTEL:+1 555 010 0142\n"
                     "EMAIL:grace@navy.example\nEND:VCARD");
    addContact(book, "BEGIN:VCARD\nVERSION:3.0\nFN:Alan Turing\nN:Turing;Alan;;;\nEMAIL:alan@bletchley.example\n"
                     "END:VCARD");
    g_object_unref(client);
    g_object_unref(builtin);
    g_object_unref(registry);

    EvolutionContacts contacts;
    EXPECT_EQ(contacts.authorizationStatus(), ContactsAuthorizationStatus::authorized);
    // Read off the GUI thread, as the callers do.
    const auto offThread = [](auto call) { return std::async(std::launch::async, call).get(); };

    // No card of one's own until the address book names one.
    EXPECT_FALSE(offThread([&] { return contacts.meCard(); }));
    GSettings* settings = g_settings_new(EvolutionContacts::kSelfSchema);
    g_settings_set_string(settings, EvolutionContacts::kSelfKey, self.toUtf8().constData());
    g_object_unref(settings);
    const auto me = offThread([&] { return contacts.meCard(); });
    ASSERT_TRUE(me) << qPrintable(me.error());
    EXPECT_EQ(*me, (ContactHandles{{"+1 555 010 0199", "+44 20 7946 0000"}, {"ada@home.example"}}));

    const struct {
        const char* name;
        QList<ContactHandles> matches;
    } searches[] = {
        {"Grace Hopper", {{{"+1 555 010 0142"}, {"grace@navy.example"}}}},
        {"Grace", {{{"+1 555 010 0142"}, {"grace@navy.example"}}}},
        {"Turing", {{{}, {"alan@bletchley.example"}}}},
        {"Nobody", {}},
    };
    for (const auto& search : searches) {
        const auto found = offThread([&] { return contacts.contactsMatching(QString::fromUtf8(search.name)); });
        ASSERT_TRUE(found) << search.name << ": " << qPrintable(found.error());
        EXPECT_EQ(*found, search.matches) << search.name;
    }
    // Two people whose names begin alike are two matches.
    const auto both = offThread([&] { return contacts.contactsMatching(QStringLiteral("A")); });
    ASSERT_TRUE(both);
    EXPECT_EQ(both->size(), 2);
}

// Without the service on the bus the address book says so, and every read fails rather than waits.
TEST(EvolutionContactsTest, WithoutTheServiceNothingIsAuthorized)
{
    QTemporaryDir empty;
    // A bus address nothing listens on: no service can be reached or started.
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + empty.filePath(QStringLiteral("no-bus"))).toUtf8());
    qputenv("GSETTINGS_BACKEND", "memory");
    EvolutionContacts contacts;
    EXPECT_EQ(contacts.authorizationStatus(), ContactsAuthorizationStatus::restricted);
    EXPECT_FALSE(contacts.contactsMatching(QStringLiteral("Ada")));
    EXPECT_FALSE(contacts.meCard());
}

} // namespace
