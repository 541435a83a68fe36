#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace orvane {

// One modal question or notice.
struct Alert {
    enum class Style { informational, warning, critical };

    Style style = Style::warning;
    QString messageText;
    QString informativeText;
    QStringList buttons; // in order; the first is the default
    // Runs of the informative text, without spaces, that stay whole on one line (a link to open, a phrase to type);
    // the alert is made wide enough for them.
    QStringList keepTogether;
    // Indices into `buttons`: the one that destroys something, and the one that only closes.
    std::optional<int> destructiveButton;
    std::optional<int> cancelButton;
    // A help button beside the others: pressing it runs `helpAction` and leaves the alert open.
    bool showsHelp = false;
    std::function<void()> helpAction;
    // Shown window-modal on this window; application-modal when none.
    QWidget* parentWindow = nullptr;
};

// Shows alerts modally (on their parent window, else application-wide), or as notices that wait for nobody, on the GUI
// thread, with the application brought to the front first. Tests install a fake that answers.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;

    // The index of the button the user chose; -1 when the alert was dismissed otherwise (closed
    // without a button). Each caller decides what -1 means for its question.
    virtual int runModal(const Alert& alert) = 0;
    // Shows `alert` and returns at once, answering nothing: no event loop runs, so any handler may show one, and its
    // buttons only close it. One notice per `key` is up at a time: another with the same key takes the place of what
    // the one up says and brings it forward, so a burst shows one. Never on a parent window.
    virtual void showNotice(const QString& key, const Alert& alert) = 0;

    // QMessageBox.
    static std::shared_ptr<AlertPresenter> live();
    static std::shared_ptr<AlertPresenter> current();
    // Replaces the current presenter; returns the previous one. Null restores the live one.
    static std::shared_ptr<AlertPresenter> setCurrent(std::shared_ptr<AlertPresenter> presenter);
};

} // namespace orvane
