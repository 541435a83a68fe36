#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvane {

// The question before a connection is removed, with a field for an optional reason: "Cancel", Escape
// and closing the window reject it; "Remove" accepts it, and is off while the reason is one the removal would not
// take (the sentence under the field says why). Window-modal on its parent's window.
class ConnectionRemovalDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Remove this connection?";
    static constexpr const char* kMessage = "They won't be re-auto-connected for 30 days.";
    static constexpr const char* kReasonPlaceholder = "Optional reason (helps support)";

    explicit ConnectionRemovalDialog(QWidget* parent = nullptr);

    QLineEdit* reasonField() const { return m_reason; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* removeButton() const { return m_remove; }
    QLabel* reasonNotice() const { return m_notice; }

private:
    void checkReason();

    QLineEdit* m_reason = nullptr;
    QLabel* m_notice = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_remove = nullptr;
};

} // namespace orvane
