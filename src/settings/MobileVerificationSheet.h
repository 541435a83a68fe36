#pragma once

#include <QDialog>
#include <QPointer>

namespace orvane {

class MobileVerification;
class MobileVerificationView;
class NotificationBus;
class OVButton;
class OVLabel;

// The sheet of "Add mobile number": a title, a line of explanation, the verification view over its own
// model, and a closing button that reads "Done" once the number is verified. The sheet sends and posts
// nothing itself; whoever presents it reacts to `finished`, whichever way it closed.
class MobileVerificationSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 480;

    // Takes `verification` over; it lives until the sheet goes.
    MobileVerificationSheet(MobileVerification* verification, NotificationBus* bus = nullptr,
                            QWidget* parent = nullptr);

    MobileVerification* verification() const { return m_verification; }
    MobileVerificationView* view() const { return m_view; }
    OVButton* closeButton() const { return m_close; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void applyAppearance();

    QPointer<MobileVerification> m_verification;
    MobileVerificationView* m_view = nullptr;
    OVLabel* m_title = nullptr;
    OVLabel* m_explanation = nullptr;
    OVButton* m_close = nullptr;
    bool m_loaded = false;
};

} // namespace orvane
