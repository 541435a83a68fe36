#pragma once

#include "checkout/PurchaseSetup.h"
#include "foundation/queue/OncePerTurn.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace orvane {

class OVButton;
struct OVButtonStyle;
class PurchaseBlockModel;
class ShippingAddressFields;

// How one step row stands: done (no longer remaining), current (first remaining) or pending.
enum class SetupMark { done, current, pending };

// What the current step offers below its explanation.
enum class SetupActionArea { addressForm, chromeButtons, connectLink, linkPhrase };

struct SetupRow {
    PurchaseSetupStep step = PurchaseSetupStep::address;
    SetupMark mark = SetupMark::pending;
    QString title;
    std::optional<QString> explanation;        // current step only
    std::optional<SetupActionArea> actionArea; // current step only

    bool operator==(const SetupRow&) const = default;
};

// Everything the set-up panel shows for one state.
struct SetupPanel {
    QList<SetupRow> rows;
    std::optional<QString> message;
    std::optional<LinkVerificationPrompt> linkPrompt;
    // Why "Save address" is off: the first field a checkout would turn down, said under the form.
    std::optional<QString> addressProblem;
    bool showsProgress = false;
    bool showsContinue = false;
    // What a busy set-up disables; "Install extension", "Open Link" and "Continue" are always enabled.
    bool notNowEnabled = true;
    bool formEnabled = true;
    bool saveAddressEnabled = false;
    bool checkAgainEnabled = true;
    bool connectLinkEnabled = true;

    // The same rows, areas and texts, so the panel can stay and only change what it enables.
    bool sameShape(const SetupPanel& other) const;
    bool operator==(const SetupPanel&) const = default;
};

// None when there is no set-up state: the panel is not shown.
std::optional<SetupPanel> setupPanel(const std::optional<PurchaseSetupState>& state);

QString setupStepTitle(PurchaseSetupStep step);
QString setupStepExplanation(PurchaseSetupStep step);
// The mark's symbol name.
QString setupMarkSymbol(SetupMark mark);

// The one-time set-up of a purchase, drawn from the checkout model's set-up state: a header, one row per step with its
// mark, the current step's form or buttons, the model's message, and "Not now" and "Continue". Hidden, taking no space,
// while the model holds no set-up. Keeps nothing of its own.
class PurchaseSetupView : public QWidget {
    Q_OBJECT
public:
    explicit PurchaseSetupView(PurchaseBlockModel& model, QWidget* parent = nullptr);

    // The address form's binding: the set-up's address, or, once the set-up is gone, an empty one in the US; writes
    // reach the set-up only while it exists.
    static CommerceShippingProfile boundAddress(const PurchaseBlockModel& model);
    static void storeAddress(PurchaseBlockModel& model, const CommerceShippingProfile& address);
    // "Not now": closes the set-up and drops the held purchase without running it.
    static void notNow(PurchaseBlockModel& model);

    const std::optional<SetupPanel>& panelShown() const { return m_shown; }
    // The button titled `title`, or null when it is not shown.
    QAbstractButton* button(const QString& title) const;
    ShippingAddressFields* addressForm() const { return m_form; }
    // The sentence under the address form; null without the form.
    QLabel* addressNotice() const { return m_addressNotice; }
    QWidget* progressIndicator() const { return m_progress; }

    // Redraws from the model now; changes otherwise redraw once per event-loop turn.
    void refresh();

private:
    void scheduleRefresh();
    void rebuild(const SetupPanel& panel);
    void applyEnabled(const SetupPanel& panel);
    QWidget* stepRow(const SetupRow& row, const SetupPanel& panel);
    QWidget* actionArea(SetupActionArea area, const SetupPanel& panel);
    OVButton* makeButton(const QString& title, const OVButtonStyle& style, std::function<void()> action);
    // "Set up in Settings": the step's section in the Settings window; closing that window brings the purchase back.
    OVButton* settingsButton();
    void setUpInSettings();
    void backFromSettings();

    PurchaseBlockModel& m_model;
    std::optional<SetupPanel> m_shown;
    OncePerTurn m_refreshTurn{this, [this] { refresh(); }};
    bool m_hiddenForNoSetUp = false;
    QPointer<QWidget> m_tile;
    QPointer<ShippingAddressFields> m_form;
    QPointer<QLabel> m_addressNotice;
    QPointer<QWidget> m_progress;
    QList<QPointer<OVButton>> m_buttons;
    QPointer<QObject> m_settingsReturn;
};

} // namespace orvane
