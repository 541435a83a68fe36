#pragma once

#include "platform/core/KeychainQueue.h"

#include <QWidget>

#include <optional>

namespace orvane {

class OVButton;
class OVParagraph;

// The menu-bar panel's word on a locked keyring: what waits for it while its unlock prompt is up, and after the user
// declined the prompt, what went without it and a button to be asked again. Hidden while the keyring is in no one's
// way.
class KeyringNotice : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QString text;
        bool tryAgain = false;
        bool operator==(const Look&) const = default;
    };
    static constexpr const char* kTryAgain = "Try again";

    static std::optional<Look> lookFor(KeychainQueue::Lock lock, const QStringList& waiting);

    explicit KeyringNotice(QWidget* parent = nullptr);

    void showLook(const std::optional<Look>& look);
    const std::optional<Look>& look() const { return m_look; }
    OVButton* tryAgainButton() const { return m_tryAgain; }

signals:
    void tryAgainPressed();

private:
    OVParagraph* m_text = nullptr;
    OVButton* m_tryAgain = nullptr;
    std::optional<Look> m_look;
};

} // namespace orvane
