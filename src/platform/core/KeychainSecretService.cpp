#include "platform/core/KeychainSecretService.h"

// GIO names a struct member `signals`, which Qt defines as a keyword: undefined around the header only.
#undef signals
#include <libsecret/secret.h>
#define signals Q_SIGNALS

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace orvane {

// GDBus hands a proxy's signals, and the clean-up it runs once the proxy is gone, to the main
// context that was the thread's default when the proxy was made. A worker thread's default context
// (the one Qt makes for each thread) is never run, so there the clean-up would be lost with the
// thread. The proxies of one keychain are therefore made in a context of its own, current only during
// the keychain's calls, and run once its proxies are gone: the signals queued for them are then
// dropped unread (libsecret's handler of a collection's item signals leaks when it runs), and the
// clean-up runs.
struct SecretServiceKeychain::Collection {
    GMainContext* context = g_main_context_new();
    // The collection keeps only a weak pointer to its service.
    SecretService* service = nullptr;
    SecretCollection* collection = nullptr;

    Collection() = default;
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;
    ~Collection();
};

namespace {

// One call of a keychain: its context is the calling thread's default meanwhile. While another thread
// is inside a call of the same keychain, the context is taken, and the call runs in its own thread's
// context instead, as libsecret alone would.
class CallScope {
public:
    explicit CallScope(SecretServiceKeychain::Collection& collection)
        : m_context(collection.context)
        , m_owned(g_main_context_acquire(m_context))
    {
        if (m_owned)
            g_main_context_push_thread_default(m_context);
    }
    ~CallScope()
    {
        if (!m_owned)
            return;
        g_main_context_pop_thread_default(m_context);
        g_main_context_release(m_context);
    }
    bool owned() const { return m_owned; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    GMainContext* m_context;
    bool m_owned;
};

} // namespace

SecretServiceKeychain::Collection::~Collection()
{
    {
        CallScope scope(*this);
        if (collection)
            g_object_unref(collection);
        if (service)
            g_object_unref(service);
        while (scope.owned() && g_main_context_iteration(context, FALSE)) {}
    }
    g_main_context_unref(context);
}

namespace {

const char kServiceAttribute[] = "service";
const char kAccount[] = "account";
const char kAccessible[] = "accessible";
const char kAccessDescription[] = "access-description";
const char kTrustedApplications[] = "trusted-applications";

const SecretSchema* itemSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "com.orvane.Keychain.GenericPassword";
        // Match by attributes alone, so items written by other tools with the same names are found.
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        const char* names[] = {kServiceAttribute, kAccount, kAccessible, kAccessDescription, kTrustedApplications};
        for (std::size_t i = 0; i < std::size(names); ++i)
            s.attributes[i] = {names[i], SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
};

struct HashTable {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    HashTable() = default;
    HashTable(HashTable&& other) noexcept
        : table(std::exchange(other.table, nullptr))
    {
    }
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;
    ~HashTable()
    {
        if (table)
            g_hash_table_unref(table);
    }
    void insert(const char* key, const QString& value)
    {
        g_hash_table_insert(table, g_strdup(key), g_strdup(value.toUtf8().constData()));
    }
};

struct ItemList {
    GList* items = nullptr;
    ItemList() = default;
    ItemList(ItemList&& other) noexcept
        : items(std::exchange(other.items, nullptr))
    {
    }
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// Failures after the keychain was opened: a vanished service is "not available", the rest as named.
KeychainStatus statusFor(const GError* error)
{
    if (!error)
        return KeychainStatus::notAvailable;
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return KeychainStatus::interactionNotAllowed;
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT))
        return KeychainStatus::itemNotFound;
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_ALREADY_EXISTS))
        return KeychainStatus::duplicateItem;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return KeychainStatus::userCanceled;
    return KeychainStatus::notAvailable;
}

HashTable searchAttributes(const QString& service, const QString& account)
{
    HashTable attributes;
    attributes.insert(kServiceAttribute, service);
    attributes.insert(kAccount, account);
    return attributes;
}

// One unlock: libsecret's asynchronous call, run to its end in a context of its own on the calling thread, where the
// prompt's proxy is made and cleaned up once the answer is in. When the application ends first, the run is left
// where it is: its prompt stays open for the user to answer. Dismissing it would take it down, but the desktop's
// keyring daemon (GNOME Keyring 42) aborts when a shown unlock prompt is dismissed, and every program then loses the
// keyring.
struct UnlockRun {
    // Where the answer lands. Shared with libsecret's callback, which a run left at the end never sees.
    struct Answer {
        GAsyncResult* result = nullptr;
    };

    GMainContext* context = g_main_context_new();
    std::shared_ptr<Answer> answer = std::make_shared<Answer>();
    std::atomic<bool> left{false};

    UnlockRun();
    ~UnlockRun();
    UnlockRun(const UnlockRun&) = delete;
    UnlockRun& operator=(const UnlockRun&) = delete;

    void start(SecretService* service, GList* objects);
    // Until the answer is in or the application's end leaves the run; the answer, or null.
    GAsyncResult* wait();
};

// The unlocks under way, for the application's end to leave them.
std::mutex g_unlocksMutex;
std::vector<UnlockRun*> g_unlocks;

UnlockRun::UnlockRun()
{
    g_main_context_acquire(context);
    g_main_context_push_thread_default(context);
    std::lock_guard lock(g_unlocksMutex);
    g_unlocks.push_back(this);
    // The end marks the prompts ended before it takes this lock: a run it does not find sees the mark here.
    if (Keychain::promptsEnded())
        left.store(true);
}

UnlockRun::~UnlockRun()
{
    {
        std::lock_guard lock(g_unlocksMutex);
        std::erase(g_unlocks, this);
    }
    // Answered: what the call let go of (the prompt's proxy and its signal subscriptions) is cleaned up in this
    // context, so nothing is left queued in it when it goes. Left: nothing more runs here.
    if (answer->result) {
        g_clear_object(&answer->result);
        while (g_main_context_iteration(context, FALSE)) {}
    }
    g_main_context_pop_thread_default(context);
    g_main_context_release(context);
    g_main_context_unref(context);
}

void UnlockRun::start(SecretService* service, GList* objects)
{
    if (left.load())
        return;
    secret_service_unlock(
        service, objects, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto* answer = static_cast<std::shared_ptr<Answer>*>(data);
            (*answer)->result = G_ASYNC_RESULT(g_object_ref(result));
            delete answer;
        },
        new std::shared_ptr<Answer>(answer));
}

GAsyncResult* UnlockRun::wait()
{
    while (!answer->result && !left.load())
        g_main_context_iteration(context, TRUE);
    return answer->result;
}

} // namespace

void SecretServiceKeychain::leavePrompts()
{
    std::lock_guard lock(g_unlocksMutex);
    for (UnlockRun* run : g_unlocks) {
        run->left.store(true);
        g_main_context_wakeup(run->context);
    }
}

std::expected<KeychainRef, KeychainStatus> SecretServiceKeychain::openDefault()
{
    if (Keychain::refusedHere("open"))
        return std::unexpected(KeychainStatus::notAvailable);
    auto holder = std::make_unique<Collection>();
    {
        CallScope scope(*holder);
        ErrorHolder e;
        // A service of this keychain's own rather than libsecret's shared one, which another thread's
        // keychain may have made in its context.
        holder->service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr,
                                                   &e.error);
        if (!holder->service)
            return std::unexpected(KeychainStatus::noSuchKeychain);
        holder->collection = secret_collection_for_alias_sync(holder->service, SECRET_COLLECTION_DEFAULT,
                                                              SECRET_COLLECTION_NONE, nullptr, &e.error);
        if (!holder->collection)
            return std::unexpected(KeychainStatus::noSuchKeychain);
    }
    return KeychainRef(new SecretServiceKeychain(std::move(holder)));
}

SecretServiceKeychain::SecretServiceKeychain(std::unique_ptr<Collection> collection)
    : m_collection(std::move(collection))
{
}

SecretServiceKeychain::~SecretServiceKeychain() = default;

KeychainStatus SecretServiceKeychain::ensureUnlocked()
{
    if (Keychain::refusedHere("call"))
        return KeychainStatus::notAvailable;
    SecretCollection* collection = m_collection->collection;
    if (!secret_collection_get_locked(collection)) {
        if (Keychain::promptDeclined())
            Keychain::reportPrompt(Keychain::PromptEvent::foundOpen);
        return KeychainStatus::success;
    }
    if (!Keychain::userInteractionAllowed())
        return KeychainStatus::interactionNotAllowed;
    // The user's answer stands: asking again at every call would bring the prompt back as often as it is closed.
    if (Keychain::promptDeclined() || Keychain::promptsEnded()) {
        Keychain::reportPrompt(Keychain::PromptEvent::turnedAway);
        return KeychainStatus::userCanceled;
    }
    Keychain::reportPrompt(Keychain::PromptEvent::asking);
    ErrorHolder e;
    GList objects{collection, nullptr, nullptr};
    GList* unlocked = nullptr;
    {
        UnlockRun run;
        SecretService* service = secret_collection_get_service(collection);
        run.start(service, &objects);
        GAsyncResult* answer = run.wait();
        // The application ends with the prompt open: the call ends unanswered and the prompt stays for the user.
        if (!answer)
            return KeychainStatus::userCanceled;
        secret_service_unlock_finish(service, answer, &unlocked, &e.error);
    }
    const bool done = unlocked != nullptr;
    g_list_free_full(unlocked, g_object_unref);
    if (done) {
        Keychain::reportPrompt(Keychain::PromptEvent::unlocked);
        return KeychainStatus::success;
    }
    const KeychainStatus status = e.error ? statusFor(e.error) : KeychainStatus::userCanceled;
    // The prompt's Cancel; a vanished service is no answer of the user's.
    if (status == KeychainStatus::userCanceled)
        Keychain::reportPrompt(Keychain::PromptEvent::declined);
    return status;
}

namespace {

std::expected<ItemList, KeychainStatus> search(SecretCollection* collection, const QString& service,
                                               const QString& account, bool loadSecrets)
{
    HashTable attributes = searchAttributes(service, account);
    ErrorHolder e;
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL
                                                      | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
    ItemList found;
    found.items = secret_collection_search_sync(collection, itemSchema(), attributes.table, flags, nullptr, &e.error);
    if (e.error)
        return std::unexpected(statusFor(e.error));
    return found;
}

SecretValue* newValue(const QByteArray& data)
{
    return secret_value_new(data.constData(), data.size(), "application/octet-stream");
}

} // namespace

KeychainStatus SecretServiceKeychain::add(const KeychainNewItem& item, const QByteArray& data)
{
    CallScope scope(*m_collection);
    if (const auto status = ensureUnlocked(); status != KeychainStatus::success)
        return status;
    SecretCollection* collection = m_collection->collection;
    // The Secret Service happily keeps two items with one name; the keychain refuses the second.
    // Not atomic against another process adding the same item at this moment.
    auto existing = search(collection, item.service, item.account, false);
    if (!existing)
        return existing.error();
    if (existing->items)
        return KeychainStatus::duplicateItem;

    HashTable attributes = searchAttributes(item.service, item.account);
    if (item.accessibility == KeychainAccessibility::whenUnlockedThisDeviceOnly)
        attributes.insert(kAccessible, QStringLiteral("when-unlocked-this-device-only"));
    if (item.access) {
        QStringList paths;
        for (const auto& application : item.access->trustedApplications)
            paths << application.path;
        attributes.insert(kAccessDescription, item.access->description);
        attributes.insert(kTrustedApplications, paths.join(QLatin1Char('\n')));
    }
    // The Secret Service wants a label; an unlabelled keychain item shows its service.
    const QByteArray label = item.label.value_or(item.service).toUtf8();
    SecretValue* value = newValue(data);
    ErrorHolder e;
    SecretItem* created = secret_item_create_sync(collection, itemSchema(), attributes.table, label.constData(), value,
                                                  SECRET_ITEM_CREATE_NONE, nullptr, &e.error);
    secret_value_unref(value);
    if (!created)
        return statusFor(e.error);
    g_object_unref(created);
    return KeychainStatus::success;
}

KeychainCopyResult SecretServiceKeychain::copy(const QString& service, const QString& account, bool wantData)
{
    CallScope scope(*m_collection);
    if (const auto status = ensureUnlocked(); status != KeychainStatus::success)
        return {status, std::nullopt};
    auto found = search(m_collection->collection, service, account, wantData);
    if (!found)
        return {found.error(), std::nullopt};
    if (!found->items)
        return {KeychainStatus::itemNotFound, std::nullopt};
    if (!wantData)
        return {KeychainStatus::success, std::nullopt};
    auto* item = static_cast<SecretItem*>(found->items->data);
    SecretValue* value = secret_item_get_secret(item);
    if (!value) {
        ErrorHolder e;
        if (!secret_item_load_secret_sync(item, nullptr, &e.error))
            return {statusFor(e.error), std::nullopt};
        value = secret_item_get_secret(item);
    }
    if (!value)
        return {KeychainStatus::success, std::nullopt};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    QByteArray data(bytes, static_cast<qsizetype>(length));
    secret_value_unref(value);
    return {KeychainStatus::success, std::move(data)};
}

KeychainStatus SecretServiceKeychain::update(const QString& service, const QString& account, const QByteArray& data)
{
    CallScope scope(*m_collection);
    if (const auto status = ensureUnlocked(); status != KeychainStatus::success)
        return status;
    auto found = search(m_collection->collection, service, account, false);
    if (!found)
        return found.error();
    if (!found->items)
        return KeychainStatus::itemNotFound;
    SecretValue* value = newValue(data);
    KeychainStatus status = KeychainStatus::success;
    for (GList* l = found->items; l; l = l->next) {
        ErrorHolder e;
        if (!secret_item_set_secret_sync(static_cast<SecretItem*>(l->data), value, nullptr, &e.error)) {
            status = statusFor(e.error);
            break;
        }
    }
    secret_value_unref(value);
    return status;
}

KeychainStatus SecretServiceKeychain::remove(const QString& service, const QString& account)
{
    CallScope scope(*m_collection);
    if (const auto status = ensureUnlocked(); status != KeychainStatus::success)
        return status;
    auto found = search(m_collection->collection, service, account, false);
    if (!found)
        return found.error();
    if (!found->items)
        return KeychainStatus::itemNotFound;
    for (GList* l = found->items; l; l = l->next) {
        ErrorHolder e;
        if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, &e.error))
            return statusFor(e.error);
    }
    return KeychainStatus::success;
}

} // namespace orvane
