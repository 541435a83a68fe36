// The client's user notifications: the categories, the start-up set-up and the two card notifications.
#include "engine/CardNotifications.h"

#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"

namespace orvane {

namespace {

// These identifiers link the notifications to their categories: the post functions below put the
// same constants into a request that cardNotificationCategories() puts into its list, so both
// sides must change together.
const QString kAskCardCategory = QStringLiteral("ASK_CARD");
const QString kRestockCardCategory = QStringLiteral("RESTOCK_CARD");
const QString kRestockDigestCategory = QStringLiteral("RESTOCK_DIGEST");
const QString kHasCompletedOnboarding = QStringLiteral("hasCompletedOnboarding");
const QString kRestockNotificationsEnabled = QStringLiteral("restockNotificationsEnabled");
// Limits only the body of an ask notification; its title still counts all the texts.
constexpr qsizetype kAskBodyTexts = 3;

} // namespace

const UserNotificationCategory& personMergeCategory()
{
    // Built on the first call, which C++ makes thread-safe, and the returned reference stays valid
    // for the rest of the program's run.
    static const UserNotificationCategory category{
        QStringLiteral("PERSON_MERGE"),
        {
            {QStringLiteral("MERGE_YES"), QStringLiteral("Yes"), false},
            {QStringLiteral("MERGE_NO"), QStringLiteral("No"), false},
        },
    };
    return category;
}

// Returns a new list on each call, filled from categories that are built once. The digest and ask
// categories have empty action lists, while a single restock card offers two actions and the
// person merge brings its own Yes and No.
QList<UserNotificationCategory> EngineClient::cardNotificationCategories()
{
    static const UserNotificationCategory restockCard{
        kRestockCardCategory,
        {
            {QStringLiteral("RESTOCK_NOT_NOW"), QStringLiteral("Not now"), false},
            {QStringLiteral("RESTOCK_MUTE"), QStringLiteral("Don't track this"), false},
        },
    };
    static const UserNotificationCategory restockDigest{kRestockDigestCategory, {}};
    static const UserNotificationCategory askCard{kAskCardCategory, {}};
    return {restockCard, restockDigest, askCard, personMergeCategory()};
}

// Each hook is tested before it is called, so an environment lacking either one gives null instead
// of a failed call. setUpNotifications() and postWhenAuthorized() both treat null as nothing to
// do.
std::shared_ptr<UserNotificationCenter> EngineClient::cardNotificationCenter() const
{
    // A bare executable has no identity for the desktop to show notifications under.
    if (!m_env.bundleIdentifier || !m_env.bundleIdentifier() || !m_env.notificationCenter)
        return nullptr;
    return m_env.notificationCenter();
}

// The delegate and the categories are registered before the defaults are read, so they are in
// place even for a user who gets no permission prompt here.
void EngineClient::setUpNotifications()
{
    const auto center = cardNotificationCenter();
    if (!center)
        return;
    center->setDelegate(cardNotificationDelegate());
    center->setNotificationCategories(notificationCategories());
    const auto defaults = m_env.defaults();
    // Both values have to be true before the authorization status is even looked up; with
    // onboarding unfinished or restock notifications off, set-up ends here.
    if (defaults->boolValue(kHasCompletedOnboarding) != true
        || defaults->boolValue(kRestockNotificationsEnabled) != true)
        return;
    // Only a user never asked is asked here. The desktop backend always knows its answer, so there this never asks.
    center->getAuthorizationStatus([center](UserNotificationAuthorizationStatus status) {
        if (status == UserNotificationAuthorizationStatus::notDetermined)
            center->requestAuthorization([](bool) {});
    });
}

// `post` runs with the answer whether or not permission was granted, so it has to check `granted`
// itself, as the two post functions below do. Without a centre it is not called at all. The
// captured shared pointer keeps the centre valid for the reference handed to `post`.
void EngineClient::postWhenAuthorized(std::function<void(bool granted, UserNotificationCenter& center)> post) const
{
    const auto center = cardNotificationCenter();
    if (!center)
        return;
    // The answer comes later; the post it carries touches no client state.
    center->requestAuthorization([center, post = std::move(post)](bool granted) { post(granted, *center); });
}

// Posts one notification for the whole list. Given the texts A, B, C, D and E, the title reads "5
// things to buy" and the body "A · B · C"; a single text becomes the body by itself under a fixed
// title.
void EngineClient::postAskNotification(bool granted, UserNotificationCenter& center, const QStringList& texts,
                                       const QString& firstID)
{
    if (!granted || texts.isEmpty())
        return;
    UserNotificationRequest request;
    request.identifier = QStringLiteral("ask-") + firstID;
    if (texts.size() == 1) {
        request.content.title = QStringLiteral("Something to buy");
        request.content.body = texts.first();
    } else {
        request.content.title = QString::number(texts.size()) + QStringLiteral(" things to buy");
        request.content.body = texts.mid(0, kAskBodyTexts).join(QStringLiteral(" \u00B7 "));
    }
    request.content.defaultSound = true;
    request.content.categoryIdentifier = kAskCardCategory;
    request.content.userInfo = {{QStringLiteral("ask_card"), true}};
    center.add(request);
}

// One card gets its own text and the category with actions; several cards share one digest without
// actions. Three cards whose first suggestion id is "s1" give the identifier "restock-s1" and the
// body "3 things look due for a reorder".
void EngineClient::postRestockNotification(bool granted, const QList<RestockCard>& cards,
                                           UserNotificationCenter& center)
{
    if (!granted || cards.isEmpty())
        return;
    // Taking the first element is valid only because the empty list has already returned above.
    const RestockCard& first = cards.first();
    UserNotificationRequest request;
    request.identifier = QStringLiteral("restock-") + first.suggestionId;
    request.content.title = QStringLiteral("Time to reorder?");
    if (cards.size() == 1) {
        request.content.body = first.text;
        request.content.categoryIdentifier = kRestockCardCategory;
        // A single card carries the ids and name of its product, whereas the digest below carries
        // just a flag, so its user info does not tell which suggestions it stood for.
        request.content.userInfo = {
            {QStringLiteral("restock_suggestion_id"), first.suggestionId},
            {QStringLiteral("restock_product_key"), first.productKey},
            {QStringLiteral("restock_product_name"), first.productName},
        };
    } else {
        request.content.body = QString::number(cards.size()) + QStringLiteral(" things look due for a reorder");
        request.content.categoryIdentifier = kRestockDigestCategory;
        request.content.userInfo = {{QStringLiteral("restock_digest"), true}};
    }
    request.content.defaultSound = true;
    center.add(request);
}

} // namespace orvane
