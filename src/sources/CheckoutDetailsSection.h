#pragma once

#include "commerce/CommerceShippingProfile.h"
#include "session/RequestOutcome.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orvane {

class EngineClient;
class SourcesTabState;
struct SourcesTabFields;

// The checkout details of the Sources page: loads the signed-in account's shipping profile into the page's state, and
// saves or removes it, handing each new profile on to this computer's shopping agent. Its values are the page's eight
// shipping fields; the view only draws them and forwards the user's actions. Every reply comes back in a later turn
// and is dropped when another account signed in meanwhile, or (for a load) when a newer load started. GUI thread only.
class CheckoutDetailsSection : public QObject {
    Q_OBJECT
public:
    // The profile the server holds, none when it holds none; or the failure.
    using LoadResult = RequestOutcome<std::optional<CommerceShippingProfile>>;

    struct Deps {
        // The session's user id; none when signed out.
        std::function<std::optional<QString>()> currentUserID;
        std::function<void(std::function<void(LoadResult)>)> fetchProfile;
        // Whether the server took the profile.
        std::function<void(const CommerceShippingProfile&, std::function<void(bool)>)> saveProfile;
        // Whether the server removed it.
        std::function<void(std::function<void(bool)>)> clearProfile;
        // Hands the new details (none after a removal) to the shopping agent; answers false on the GUI thread when it
        // may keep the old ones.
        std::function<void(const std::optional<CommerceShippingProfile>&, std::function<void(bool)>)> updateProfile;

        // Through `engine` and this computer's shopping agent.
        static Deps live(EngineClient& engine);
    };

    static constexpr const char* kLoadFailed = "Couldn’t load checkout details. Try again before editing.";
    static constexpr const char* kSaved = "Saved securely.";
    static constexpr const char* kSavedAgentStale =
        "Saved, but this computer’s shopping agent still has your old details. Turn it off and on.";
    static constexpr const char* kSaveFailed = "Couldn’t save checkout details.";
    static constexpr const char* kRemoved = "Removed.";
    static constexpr const char* kRemovedAgentStale =
        "Removed, but this computer’s shopping agent still has them. Turn it off and on.";
    static constexpr const char* kRemoveFailed = "Couldn’t remove checkout details.";

    CheckoutDetailsSection(SourcesTabState& state, Deps deps, QObject* parent = nullptr);

    SourcesTabState& state() const { return m_state; }
    const SourcesTabFields& fields() const;

    // Nothing typed yet: every text empty but the country, "US".
    static CommerceShippingProfile emptyProfile();

    // The form's edits, as typed.
    void setProfile(const CommerceShippingProfile& profile);

    // Loads the signed-in account's details; unless forced, only when the account is not the one shown, so edits in
    // progress stay.
    void loadShippingProfile(bool force);
    void saveShippingProfile();
    void removeShippingProfile();

    // The replies, each in its own GUI turn after the call completed.
    void handleShippingLoad(const QString& account, qint64 generation, const LoadResult& result);
    void handleShippingSave(const QString& account, bool ok);
    void handleShippingRemove(const QString& account, bool ok);

    // What the view offers now.
    bool formEnabled() const;
    // Saving needs the form enabled and every field as a store's checkout takes it.
    bool canSave() const;
    // The sentence of the first field a checkout would turn down; none when the details can be saved.
    std::optional<QString> detailsProblem() const;
    bool showsRemove() const;
    bool canRemove() const;
    bool showsRetry() const;
    bool canRetry() const;

private:
    // The reply is for the account signed in now.
    bool stillSignedIn(const QString& account) const;
    // Hands the details to the shopping agent; the form stays busy until it answered, then says `handed` or `stale`.
    void handOn(const QString& account, const std::optional<CommerceShippingProfile>& profile, const char* handed,
                const char* stale);

    SourcesTabState& m_state;
    Deps m_deps;
};

} // namespace orvane
