#pragma once

#include "foundation/queue/OncePerTurn.h"
#include "onboarding/SetupWizardModel.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace orvane {

class EngineClient;
class MobileVerificationView;
class MonoSectionLabel;
class OVButton;
class OVLabel;
class OVStatusDot;
class OVToggle;
class SourceIcon;
class SuggestionTextsCard;

// The setup wizard's window content, 560 × 640 on the window background: the header with the progress
// label, title and subtitle; the shown step; the footer with Back, Continue and the notes of steps 3
// and 4. Opening the view restores the saved progress; hiding or destroying it ends the e-mail request
// and the permission poll.
class SetupWizardView : public QWidget {
    Q_OBJECT
public:
    using AuthStatus = SetupWizardModel::AuthStatus;

    // The e-mail step's parts, one screen per sign-in status (`screens` holds them in the order below).
    struct EmailStepParts {
        QStackedWidget* screens = nullptr;
        QWidget* addressEntry = nullptr;
        QLineEdit* addressField = nullptr;
        OVButton* sendButton = nullptr;
        OVButton* haveCodeButton = nullptr;
        QWidget* addressErrorSlot = nullptr;
        QWidget* sendingRow = nullptr;
        QWidget* codeEntry = nullptr;
        QLabel* codePrompt = nullptr;
        // Where the local engine leaves the code; shown only when the API is the local engine.
        QLabel* localCodeNote = nullptr;
        QLineEdit* codeField = nullptr;
        OVButton* verifyButton = nullptr;
        QWidget* codeErrorSlot = nullptr;
        OVButton* resendButton = nullptr;
        OVButton* differentEmailButton = nullptr;
        QWidget* verifyingRow = nullptr;
        QWidget* signedIn = nullptr;
        OVStatusDot* signedInDot = nullptr;
        OVLabel* signedInLabel = nullptr;
        // Re-evaluates the countdown labels once a second.
        QTimer* countdown = nullptr;
    };

    // The Full Disk Access step's parts.
    struct DiskAccessParts {
        QWidget* illustration = nullptr;
        OVLabel* firstTitle = nullptr;
        OVLabel* firstDetail = nullptr;
        OVLabel* secondTitle = nullptr;
        OVLabel* secondDetail = nullptr;
        QLabel* statusSymbol = nullptr;
        OVLabel* statusText = nullptr;
        OVButton* checkAgain = nullptr;
        QWidget* footnote = nullptr;
    };

    // One source row of the app-choices step; only its kind of control is set.
    struct SourceRowParts {
        QString key;
        SourceIcon* icon = nullptr;
        OVLabel* notFound = nullptr;
        QCheckBox* checkbox = nullptr;
        OVLabel* automatic = nullptr;
    };

    // The app-choices step's parts.
    struct AppChoicesParts {
        QWidget* rowsCard = nullptr;
        QList<SourceRowParts> rows;
        QWidget* contactsChoice = nullptr;
        QCheckBox* contactsCheckbox = nullptr;
        // What matching names reads, or that this computer has no address book.
        OVLabel* contactsDetail = nullptr;
        OVLabel* skipNotice = nullptr;
        QWidget* notificationsGranted = nullptr;
        OVStatusDot* notificationsDot = nullptr;
        OVButton* grantNotifications = nullptr;
        QWidget* notificationsUnavailable = nullptr;
        OVToggle* openAtLogin = nullptr;
        OVButton* tryAgain = nullptr;
    };

    // The prompt over the code field, the address shown as typed in bold (rich text); `sent`: the code was e-mailed.
    static QString codePromptText(const QString& rawEmail, bool sent = true);

    // Over `engine` with the live neighbours.
    SetupWizardView(EngineClient& engine, std::function<void()> onComplete, QWidget* parent = nullptr);
    SetupWizardView(SetupWizardModel::Deps deps, std::function<void()> onComplete, QWidget* parent = nullptr);
    ~SetupWizardView() override;

    // The warning symbol and `message` in small primary text, wrapped as needed.
    static QWidget* errorRow(const QString& message);
    // A step number on a small rounded square.
    static QWidget* numberBadge(const QString& number, int size);

    SetupWizardModel& model() const { return *m_model; }

    // Brings every part up to date with the model now (changes are otherwise applied once per event-loop turn).
    void refresh();

    // The parts on screen.
    MonoSectionLabel* progressLabel() const { return m_progress; }
    OVLabel* titleLabel() const { return m_title; }
    OVLabel* subtitleLabel() const { return m_subtitle; }
    OVLabel* sessionNoticeLabel() const { return m_sessionNotice; }
    QStackedWidget* steps() const { return m_steps; }
    OVButton* backButton() const { return m_back; }
    OVButton* continueButton() const { return m_continue; }
    QWidget* diskAccessFooter() const { return m_diskAccessFooter; }
    OVButton* skipButton() const { return m_skip; }
    QWidget* appChoicesFooter() const { return m_appChoicesFooter; }
    QWidget* sourcesErrorSlot() const { return m_sourcesErrorSlot; }
    QWidget* loadFailureSlot() const { return m_loadFailure; }
    MobileVerificationView* mobileView() const { return m_mobileView; }
    // Where the local engine leaves the text's code, once one was asked for.
    QLabel* mobileLocalCodeNote() const { return m_mobileLocalCodeNote; }
    // Holds the suggestion-texts card; shown only while the number is verified.
    QWidget* suggestionTextsSlot() const { return m_suggestionTextsSlot; }
    SuggestionTextsCard* suggestionTextsCard() const { return m_suggestionTextsCard; }
    const EmailStepParts& emailParts() const { return m_email; }
    const DiskAccessParts& diskAccessParts() const { return m_disk; }
    const AppChoicesParts& appChoicesParts() const { return m_choices; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Return and Enter press Continue, the wizard's default button, unless a control used them.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeFooter();
    QWidget* welcomeStep();
    QWidget* mobileStep();
    // Filled by the e-mail sign-in and Full Disk Access steps.
    QWidget* emailStep();
    QWidget* diskAccessStep();
    // Filled by the app-choices and privacy steps.
    QWidget* appChoicesStep();
    QWidget* privacyStep();
    // What step 4 shows under the navigation when its choices could not be read.
    QWidget* loadFailureBlock();
    void scheduleRefresh();
    // Puts the error row for `message` in `slot` (a column), rebuilt only when the message changes.
    static void showErrorIn(QWidget* slot, std::optional<QString>& shown, const std::optional<QString>& message);
    void refreshEmailStep();
    // The countdown labels and the buttons they enable, from the clock.
    void refreshCountdown();
    void refreshDiskAccessStep();
    void refreshAppChoicesStep();
    // Rebuilds the rows card's rows when the offered rows changed.
    void rebuildSourceRows();
    QWidget* sourceRow(const OnboardingSourceRows::Row& row);

    std::unique_ptr<SetupWizardModel> m_model;
    OncePerTurn m_refreshTurn{this, [this] { refresh(); }};
    // The number was verified at the last refresh: the step's fields go away once it is.
    bool m_mobileWasVerified = false;
    // The step the last refresh showed on screen; -1 while the view is hidden.
    int m_shownStep = -1;
    std::optional<QString> m_shownSourcesError;

    QWidget* m_header = nullptr;
    MonoSectionLabel* m_progress = nullptr;
    OVLabel* m_title = nullptr;
    OVLabel* m_subtitle = nullptr;
    OVLabel* m_sessionNotice = nullptr;
    QStackedWidget* m_steps = nullptr;
    QWidget* m_footer = nullptr;
    OVButton* m_back = nullptr;
    OVButton* m_continue = nullptr;
    QWidget* m_diskAccessFooter = nullptr;
    OVButton* m_skip = nullptr;
    QWidget* m_appChoicesFooter = nullptr;
    QWidget* m_sourcesErrorSlot = nullptr;
    QVBoxLayout* m_sourcesErrorLayout = nullptr;
    QWidget* m_loadFailure = nullptr;
    MobileVerificationView* m_mobileView = nullptr;
    QLabel* m_mobileLocalCodeNote = nullptr;
    QWidget* m_suggestionTextsSlot = nullptr;
    SuggestionTextsCard* m_suggestionTextsCard = nullptr;
    EmailStepParts m_email;
    std::optional<QString> m_shownAddressError;
    std::optional<QString> m_shownCodeError;
    DiskAccessParts m_disk;
    AppChoicesParts m_choices;
    QVBoxLayout* m_sourceRowsLayout = nullptr;
    QStringList m_shownRowKeys;
};

} // namespace orvane
