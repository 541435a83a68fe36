#pragma once
#include "foundation/queue/OncePerTurn.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QTimer;

namespace orvane {

class MobileVerification;
class NotificationBus;
class OVButton;
class OVLabel;

// Shows one MobileVerification: the card check, number entry with the SMS consent text, code entry
// with a resend countdown, the verified number and the model's error sentence. The host owns the
// model and loads it; the view only reloads it when the signed-in account changes.
class MobileVerificationView : public QWidget {
    Q_OBJECT
public:
    static const QString kConsentText;

    // The send button's label at `now`: a countdown while `resendAt` is ahead, else what it does.
    static QString sendButtonTitle(const QDateTime& now, const QDateTime& resendAt, bool hasSentTo);
    // The consent sentence and its two links to `webSite`, as rich text with links in `linkColor`.
    static QString consentHtml(const QString& webSite, const QColor& linkColor);
    // "SMS terms · Privacy policy", linked to those pages of the maker's web site.
    static QString smsLinksHtml(const QString& webSite, const QColor& linkColor);

    // Listens on `bus` (the default bus when none) for account changes.
    explicit MobileVerificationView(MobileVerification* verification, NotificationBus* bus = nullptr,
                                    QWidget* parent = nullptr);

    // Re-evaluates the send button; the view's one-second timer calls it.
    void updateSendButton();

    // Gives the keyboard to the field the step asks for now (the number, or the code once one was sent); while the
    // number is still being read, the view holds it and hands it to that field when it shows. A verified number
    // leaves the keyboard where it is.
    void takeKeyboard();

    QLineEdit* phoneField() const { return m_phoneField; }
    QLineEdit* codeField() const { return m_codeField; }
    OVButton* sendButton() const { return m_send; }
    OVButton* verifyButton() const { return m_verify; }
    OVButton* differentNumberButton() const { return m_differentNumber; }
    OVButton* tryAgainButton() const { return m_tryAgain; }
    QWidget* checkingIndicator() const { return m_checking; }
    QWidget* busyIndicator() const { return m_busyIndicator; }
    QWidget* verifiedRow() const { return m_verifiedRow; }
    OVLabel* verifiedLabel() const { return m_verifiedLabel; }
    OVLabel* codePrompt() const { return m_codePrompt; }
    // False where the servers write codes down instead of texting them (the local engine): the prompt then says
    // "for" the number, not "sent to" it.
    void setCodesTexted(bool texted);
    OVLabel* consentLabel() const { return m_consent; }
    OVLabel* errorLabel() const { return m_error; }
    // Why the typed number or code cannot go, under its field; hidden while it can.
    OVLabel* phoneNotice() const { return m_phoneNotice; }
    OVLabel* codeNotice() const { return m_codeNotice; }

private:
    void scheduleRefresh();
    void refresh();
    void applyAppearance();
    // The field typing goes to in the current state; none while loading or verified.
    QLineEdit* entryField() const;

    QPointer<MobileVerification> m_verification;
    QTimer* m_tick = nullptr;
    OncePerTurn m_refreshTurn{this, [this] { refresh(); }};

    QWidget* m_verifiedRow = nullptr;
    QLabel* m_verifiedIcon = nullptr;
    OVLabel* m_verifiedLabel = nullptr;
    OVLabel* m_codePrompt = nullptr;
    bool m_codesTexted = true;
    QLineEdit* m_codeField = nullptr;
    OVButton* m_verify = nullptr;
    QLineEdit* m_phoneField = nullptr;
    OVLabel* m_countryHint = nullptr;
    OVLabel* m_consent = nullptr;
    OVButton* m_send = nullptr;
    OVButton* m_differentNumber = nullptr;
    QWidget* m_checking = nullptr;
    OVButton* m_tryAgain = nullptr;
    QWidget* m_busyIndicator = nullptr;
    OVLabel* m_error = nullptr;
    OVLabel* m_phoneNotice = nullptr;
    OVLabel* m_codeNotice = nullptr;
    // Return was pressed on what was typed: an empty or short entry is said too, until the next edit.
    bool m_phoneAsked = false;
    bool m_codeAsked = false;
    // The entry field of the last refresh: a new one takes over a keyboard that was in this view.
    QLineEdit* m_shownEntry = nullptr;
};

} // namespace orvane
