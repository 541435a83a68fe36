/*
 * Polls two folders and posts a notification when a login code was used. The timer set by start()
 * calls tick(), which queues scan(); scan() loads the offers first and the used-code records
 * second, because an announcement takes its store name from `offers`. The OtpOffers triage
 * functions decide what is kept, deleted or announced, and this code does the file work. Both
 * folders are gone through even when nobody is signed in or the relay is off, since the triage
 * then marks their files for removal. announce() finishes later, in the notification center's
 * callbacks.
 */
#include "sources/OtpOfferWatcher.h"

#include "NativeHost.h"
#include "config/Configuration.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/time/Clock.h"
#include "platform/UserNotificationCenter.h"
#include "platform/core/Bundle.h"
#include "session/JwtClaims.h"
#include "sources/ShoppingAgentKeys.h"

#include <QDir>
#include <QFile>
#include <QPointer>

namespace orvane {

namespace {

constexpr std::chrono::milliseconds kScanInterval{1000};

const QString kExplanation = QStringLiteral(
    "It uses a code only on the store you approved. Turn this off in Settings.");

// Lower-casing makes the key independent of how the id is written. OtpOffers builds its keys the
// same way, so both reach the same stored value.
QString accountKey(const char* prefix, const QString& userID)
{
    return QLatin1String(prefix) + userID.toLower();
}

// The host's merchant origin is only length-checked: without control, format and line-break characters, trimmed
// and cut to a label's length, it cannot reorder or break the notification's text.
QString displayableOrigin(const QString& origin)
{
    // Works on whole code points, so a character stored as a surrogate pair is classified and kept
    // or removed as one.
    QList<uint> points = origin.toUcs4();
    points.removeIf([](uint point) {
        const QChar::Category category = QChar::category(point);
        return OtpOffers::isControlCharacter(point) || category == QChar::Separator_Line
               || category == QChar::Separator_Paragraph;
    });
    const QString kept = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
    // The cut falls between graphemes, so a letter is not parted from its combining marks. A
    // shorter text passes unchanged.
    return graphemes(trimmed(kept)).mid(0, OtpOffers::kLabelMaxCharacters).join(QString());
}

// The names in `folder` with their bytes; files that cannot be read are left out of this pass.
QList<OtpOffers::FolderFile> readFolder(const QString& folder, const std::function<bool(const QString&)>& wanted)
{
    QList<OtpOffers::FolderFile> files;
    // Hidden files are listed too; it is left to `wanted` and the triage to pass over them.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        // Asked before opening, so an unwanted file is not read.
        if (!wanted(name))
            continue;
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        files.append({name, file.readAll()});
    }
    return files;
}

// Failures are ignored; a file that stays is met again by the next pass.
void removeAll(const QString& folder, const QStringList& names)
{
    for (const QString& name : names)
        QFile::remove(folder + u'/' + name);
}

} // namespace

OtpOfferWatcher::Dependencies OtpOfferWatcher::Dependencies::live()
{
    Dependencies deps;
    deps.scheduler = Scheduler::live();
    deps.clock = Clock::live();
    deps.defaults = [] { return Defaults::standard(); };
    deps.configDirectory = [] { return orvane::configDirectory(); };
    deps.usedCodeDirectory = [] { return NativeHost::Dependencies::usedLoginCodeDirectory(); };
    deps.signedInUser = [] { return currentSessionAccount(); };
    deps.isQASidecar = [] { return orvane::isQASidecar(); };
    deps.bundleIdentifier = [] { return Bundle::main().bundleIdentifier(); };
    deps.bundlePath = [] { return Bundle::main().bundlePath(); };
    deps.notificationCenter = [] { return UserNotificationCenter::current(); };
    return deps;
}

OtpOfferWatcher::OtpOfferWatcher(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

OtpOfferWatcher& OtpOfferWatcher::shared()
{
    // Held through a pointer that is not deleted, so no destructor runs during static teardown,
    // when objects it relies on may already be gone.
    static auto* const watcher = new OtpOfferWatcher(Dependencies::live());
    return *watcher;
}

void OtpOfferWatcher::setDependencies(Dependencies dependencies)
{
    // A timer that is already running stays on the scheduler that started it; its next scan uses
    // the new dependencies.
    m_deps = std::move(dependencies);
}

bool OtpOfferWatcher::runsFromBundle() const
{
    // Needs both an identifier and a path ending in ".app", so a bare executable in a build folder
    // does not count.
    return m_deps.bundleIdentifier() && m_deps.bundlePath().endsWith(QLatin1String(".app"));
}

void OtpOfferWatcher::start()
{
    // A refused start leaves `timer` empty, so a later call can still succeed.
    if (m_deps.isQASidecar() || timer || !runsFromBundle())
        return;
    timer = m_deps.scheduler->every(kScanInterval, this, [this] { tick(); });
}

void OtpOfferWatcher::tick()
{
    // The time and the folder are read when the queued call runs, not when the timer fires. With
    // `this` as context, the call is dropped if the watcher is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { scan(m_deps.clock->nowSeconds(), m_deps.usedCodeDirectory()); }, Qt::QueuedConnection);
}

void OtpOfferWatcher::scan(double now, const QString& usedCodeDirectory)
{
    const std::optional<QString> user = m_deps.signedInUser();
    const std::shared_ptr<Defaults> defaults = m_deps.defaults();
    // The agent's switch must be stored as true, as a missing value does not equal true, whereas
    // the relay counts as on until it is turned off.
    const bool relayActive = user && defaults->boolValue(accountKey(kShoppingAgentEnabledKeyPrefix, *user)) == true
                             && OtpOffers::isRelayEnabled(user, *defaults);

    const QString offersFolder = m_deps.configDirectory() + u'/' + QLatin1String(OtpOffers::kOffersFolderName);
    const auto offerFiles = readFolder(offersFolder, [](const QString& name) {
        return OtpOffers::jobIDOfFileName(name).has_value();
    });
    const OtpOffers::OfferTriage found = OtpOffers::triageOffers(offerFiles, user, relayActive, now);
    removeAll(offersFolder, found.remove);
    // A job seen before takes its newer offer; the ones gone from disk stay for this pass's store names.
    for (auto it = found.keep.constBegin(); it != found.keep.constEnd(); ++it)
        offers.insert(it.key(), it.value());

    const auto usedFiles = readFolder(usedCodeDirectory, [](const QString&) { return true; });
    const OtpOffers::UsedCodeTriage used = OtpOffers::triageUsedCodes(usedFiles, relayActive, now);
    // Deleted before they are announced, so the next pass does not find the same records again.
    removeAll(usedCodeDirectory, used.remove);

    if (user) {
        for (const UsedLoginCode& record : used.announce) {
            const auto offer = offers.constFind(record.jobID);
            // An offer's merchant has passed cleanLabel() already. The record's own merchant is
            // the fallback and has to be made displayable first.
            const QString store = offer != offers.constEnd() ? offer->merchant : displayableOrigin(record.merchant());
            // Checked here as well as in start(), because scan() can be called without the timer.
            if (!runsFromBundle())
                continue;
            // Read once per record before any add answers: two uses of one pass both carry the explanation.
            const bool explained = defaults->boolValue(accountKey(OtpOffers::kRelayExplainedPrefix, *user)) == true;
            announce(store, record.jobID, !explained, *user);
        }
    }

    // Leaves exactly this pass's valid offers: the kept ones were inserted above and the rest go
    // here. Signing out or turning the relay off therefore empties the map.
    offers.removeIf([&](QMap<QString, OtpOffers::Offer>::iterator entry) { return !found.keep.contains(entry.key()); });
}

void OtpOfferWatcher::announce(const QString& store, const QString& jobID, bool explain, const QString& userID)
{
    const std::shared_ptr<UserNotificationCenter> center = m_deps.notificationCenter();
    if (!center)
        return;
    // The answer may come after the watcher is gone, hence the guarded pointer; the captured
    // `center` stays alive until then.
    QPointer<OtpOfferWatcher> self = this;
    center->getAuthorizationStatus(
        [self, center, store, jobID, explain, userID](UserNotificationAuthorizationStatus status) {
            if (!self || status != UserNotificationAuthorizationStatus::authorized)
                return;
            // Another account signed in meanwhile: the code was not its.
            if (self->m_deps.signedInUser() != userID)
                return;
            UserNotificationRequest request;
            // Two notices for one job share an identifier, while those of different jobs stay
            // apart.
            request.identifier = QLatin1String(kNotificationPrefix) + jobID;
            request.content.title = QStringLiteral("Used the code from ") + store;
            request.content.body = QStringLiteral("Nembry filled the sign-in code from your phone into ") + store
                                   + QStringLiteral("'s page in Chrome.");
            if (explain)
                request.content.body += u'\n' + kExplanation;
            // The explanation counts as given once the add has succeeded, so a failed one leaves
            // it for the next notice. The flag goes to the captured account, even if another has
            // signed in since.
            center->add(request, UserNotificationAddCompletion([self, explain, userID](const auto& result) {
                            if (self && result && explain)
                                self->m_deps.defaults()->setBool(accountKey(OtpOffers::kRelayExplainedPrefix, userID),
                                                                 true);
                        }));
        });
}

} // namespace orvane
