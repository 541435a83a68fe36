#pragma once

#include "engine/EngineStatus.h"
#include "settings/DiscoverabilityToggle.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace orvane {

class EngineClient;
class MobileVerification;
class NotificationBus;

// The state of the People page's "Your card" section: the signed-in user's contact card as the server
// holds it, the removals of the number and of e-mail addresses, the verification sheet and the
// discoverability switch. Only the latest card load counts, and a reply that arrives once another account
// is signed in changes nothing. GUI thread only.
class YourCardSectionModel : public QObject {
    Q_OBJECT
public:
    using CardReply = std::function<void(std::optional<ContactCard>)>;
    // Whether it was removed, and a message for the user when it was not.
    using RemovalReply = std::function<void(bool removed, std::optional<QString> message)>;
    struct Deps {
        std::function<std::optional<QString>()> currentAccount;
        // The card, or none after any failure (already logged); replies may come on any thread.
        std::function<void(CardReply)> fetchCard;
        std::function<void(const QString& email, RemovalReply)> removeEmail;
        std::function<void(const QString& number, RemovalReply)> unlinkPhone;
        std::function<void(bool enabled, std::function<void(bool succeeded)>)> setDiscoverability;
        // A fresh model for each presentation of the verification sheet.
        std::function<MobileVerification*(QObject* parent)> makeVerification;
        // Where account changes are heard and number changes posted; the default bus when none.
        NotificationBus* bus = nullptr;

        static Deps live(EngineClient& engine);
    };

    static constexpr const char* kLoadFailed = "Couldn't load your card";
    static constexpr const char* kEmailRemovalFailed = "Failed to remove email";
    static constexpr const char* kPhoneRemovalUnconfirmed =
        "Couldn't confirm removal. Check the number shown here before retrying.";

    explicit YourCardSectionModel(Deps deps, QObject* parent = nullptr);

    const std::optional<ContactCard>& card() const { return m_card; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<QString>& removeEmailError() const { return m_removeEmailError; }
    // Lower-cased, trimmed address whose removal is in flight.
    const std::optional<QString>& removingEmail() const { return m_removingEmail; }
    bool addingMobile() const { return m_addingMobile; }
    const std::optional<QString>& cardAccount() const { return m_cardAccount; }
    const QUuid& cardLoad() const { return m_cardLoad; }
    // The number waiting for the user's confirmation.
    const std::optional<QString>& pendingPhoneRemoval() const { return m_pendingPhoneRemoval; }
    bool removingPhone() const { return m_removingPhone; }
    const std::optional<QString>& phoneError() const { return m_phoneError; }
    const DiscoverabilityToggle& discoverability() const { return m_discoverability; }
    const Deps& deps() const { return m_deps; }

    void loadCard();
    void applyLoadedCard(const std::optional<ContactCard>& card, const QUuid& load, int epoch);
    void accountChanged();
    void removeEmail(const ContactCardEmail& entry);
    void removePhone(const QString& number);
    void setDiscoverable(bool value);

    // "Remove" on the number: asks for confirmation.
    void askToRemovePhone(const QString& number);
    // The confirmation's answer; any way of closing it other than "Remove" is a refusal.
    void answerPhoneRemoval(bool remove);
    // "Add mobile number": presents the verification sheet.
    void startAddingMobile();
    // The sheet went away, by its button or otherwise.
    void mobileSheetClosed();

signals:
    void changed();
    void addingMobileChanged(bool adding);
    void pendingPhoneRemovalChanged();

private:
    std::optional<QString> currentAccount() const;
    void setAddingMobile(bool adding);
    void setPendingPhoneRemoval(const std::optional<QString>& number);
    void applyToggle(const DiscoverabilityToggle::Step& step);
    void postNumberChanged();

    Deps m_deps;
    QPointer<NotificationBus> m_bus;
    std::optional<ContactCard> m_card;
    bool m_isLoading = true;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_removeEmailError;
    std::optional<QString> m_removingEmail;
    bool m_addingMobile = false;
    std::optional<QString> m_cardAccount;
    QUuid m_cardLoad = QUuid::createUuid();
    std::optional<QString> m_pendingPhoneRemoval;
    bool m_removingPhone = false;
    std::optional<QString> m_phoneError;
    DiscoverabilityToggle m_discoverability;
};

} // namespace orvane
