#pragma once

#include "platform/gui/MessageComposer.h"

#include <QCoreApplication>
#include <QList>
#include <QTimer>

#include <memory>

namespace orvane {

// The desktop's draft handlers, there or not, opening or failing as the test sets; records each draft handed to a
// handler and answers in a later turn, as the desktop does. Install it for a test with FakeMessageComposer::Installed
// (restores the previous one when it goes).
class FakeMessageComposer final : public MessageComposer {
public:
    struct Draft {
        std::optional<QString> recipient;
        QString text;
        std::optional<MailDraft> mail; // a mail draft made elsewhere
        bool operator==(const Draft&) const = default;
    };

    bool textingHandler = true;
    bool mailHandler = true;
    bool opens = true; // false: the handler starts and fails
    QList<Draft> drafts;

    std::optional<DraftApp> draftApp(const std::optional<QString>& recipient) const override
    {
        return draftAppFor(recipient, textingHandler, mailHandler);
    }
    void open(const std::optional<QString>& recipient, const QString& text, Opened opened) override
    {
        const std::optional<DraftApp> app = draftApp(recipient);
        if (app)
            drafts.append({recipient, text, {}});
        answer(app && opens ? app : std::nullopt, std::move(opened));
    }
    void openMail(const MailDraft& mail, Opened opened) override
    {
        if (mailHandler)
            drafts.append({std::nullopt, {}, mail});
        answer(mailHandler && opens ? std::optional(DraftApp::mail) : std::nullopt, std::move(opened));
    }

    struct Installed {
        std::shared_ptr<FakeMessageComposer> fake = std::make_shared<FakeMessageComposer>();
        std::shared_ptr<MessageComposer> previous = MessageComposer::setCurrent(fake);
        ~Installed() { MessageComposer::setCurrent(previous); }
    };

private:
    static void answer(std::optional<DraftApp> app, Opened opened)
    {
        QTimer::singleShot(0, QCoreApplication::instance(), [app, opened = std::move(opened)] { opened(app); });
    }
};

} // namespace orvane
