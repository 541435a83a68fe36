#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// Where a message draft opens: the desktop's handler of text drafts ("sms:", KDE Connect registers it) or of mail.
enum class DraftApp { texting, mail };

// The app as a sentence names it: "KDE Connect", "your mail app".
QString draftAppName(DraftApp app);

// A mail draft as the user sees it: one recipient, a subject and the text.
struct MailDraft {
    QString address;
    QString subject;
    QString body;

    bool operator==(const MailDraft&) const = default;

    // What a "mailto:" link made elsewhere (a server, a listing) says of the draft: its one plain address, its
    // subject and its body. Copies, attachments, other headers and further recipients are not part of the draft; a
    // link with no single plain address (or with more than one) gives none, as does any other scheme.
    static std::optional<MailDraft> fromLink(const QString& link);
    // An address a mail app takes as it is: ASCII "local@domain" with no quotes, spaces, commas or other characters
    // that a mail app's command line could read as more than an address.
    static bool isPlainAddress(const QString& address);
    // "mailto:<address>?subject=<subject>&body=<body>", everything percent-encoded; an empty part is left out.
    QUrl url() const;
};

// The desktop's handlers of message drafts: opens a draft that the user reviews and sends themselves; nothing is
// ever sent from here. Used on the GUI thread only.
class MessageComposer {
public:
    // Runs once, on the GUI thread: the app the draft opened in, none when nothing opened.
    using Opened = std::function<void(std::optional<DraftApp>)>;

    virtual ~MessageComposer() = default;

    // The app a draft to `recipient` opens in, none when this desktop has no handler for it.
    virtual std::optional<DraftApp> draftApp(const std::optional<QString>& recipient) const = 0;
    // Opens a draft of `text` to `recipient` (a phone number or an e-mail address; none leaves it open).
    virtual void open(const std::optional<QString>& recipient, const QString& text, Opened opened) = 0;
    // Opens a mail draft made elsewhere, with its subject.
    virtual void openMail(const MailDraft& draft, Opened opened) = 0;

    // A phone number goes to the texting app, an e-mail address or no recipient to the mail app (a text draft
    // needs a number), each only when its handler is there.
    static std::optional<DraftApp> draftAppFor(const std::optional<QString>& recipient, bool textingHandler,
                                               bool mailHandler);
    // "sms:<number>?body=<text>" or "mailto:<address>?body=<text>", everything percent-encoded.
    static QUrl draftURL(DraftApp app, const std::optional<QString>& recipient, const QString& text);

    // The desktop's own handlers, found and started through xdg-utils.
    static std::shared_ptr<MessageComposer> live();
    // The process-wide service: the live one unless replaced.
    static std::shared_ptr<MessageComposer> current();
    // Replaces it (tests install a fake); returns the previous one. Null restores the live one.
    static std::shared_ptr<MessageComposer> setCurrent(std::shared_ptr<MessageComposer> composer);
};

// The desktop: a handler of "x-scheme-handler/sms" or "x-scheme-handler/mailto" in its associations makes the
// draft available; "xdg-open" hands a text draft to its handler, "xdg-email" a mail draft. A handler that fails
// opens nothing; one still running after `settle` has its window up.
class DesktopMessageComposer final : public MessageComposer {
public:
    explicit DesktopMessageComposer(std::chrono::milliseconds settle = std::chrono::seconds(3));

    std::optional<DraftApp> draftApp(const std::optional<QString>& recipient) const override;
    void open(const std::optional<QString>& recipient, const QString& text, Opened opened) override;
    void openMail(const MailDraft& draft, Opened opened) override;

private:
    void launch(DraftApp app, const QString& program, const QUrl& url, Opened opened);

    std::chrono::milliseconds m_settle;
};

} // namespace orvane
