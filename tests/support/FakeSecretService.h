#pragma once

#include <QDBusConnection>
#include <QString>
#include <QThread>

#include <optional>

namespace orvane::testing {

// A Secret Service (org.freedesktop.secrets) of the test's own, on a bus of the test's own: one default collection
// whose items live in memory, secrets passed in the clear ("plain" sessions), and a lock. A locked collection is
// unlocked only through a prompt, which stays open until someone answers it: the test, or a process on the bus through
// the control object, as a user answers the desktop's password dialog (unlock, or cancel). It serves from a thread of
// its own, so it answers whatever the test's own thread is doing.
class FakeSecretService {
public:
    static constexpr const char* kControlInterface = "org.orvane.test.SecretPrompts";
    static constexpr const char* kControlPath = "/org/orvane/test/SecretPrompts";

    // What the service shows of its lock and prompts.
    struct State {
        bool locked = false;
        // Prompts the client has shown (called Prompt on) so far.
        int promptsShown = 0;
        // A shown prompt nobody has answered yet.
        bool promptOpen = false;
        // Shown prompts a client dismissed. The desktop's keyring daemon (GNOME Keyring 42) aborts when a shown
        // unlock prompt is dismissed, so a client must leave it to the user.
        int shownDismissed = 0;
    };

    explicit FakeSecretService(const QString& busAddress);
    ~FakeSecretService();
    FakeSecretService(const FakeSecretService&) = delete;
    FakeSecretService& operator=(const FakeSecretService&) = delete;

    // Whether it owns org.freedesktop.secrets on the bus.
    bool serving() const { return m_serving; }

    // Locks the collection (no prompt), or unlocks it as if the user had typed the password elsewhere.
    void setLocked(bool locked);
    State state() const;
    // Answers the open prompt; false when none was open.
    bool answerPrompt(bool unlock);
    // Items whose "service" attribute is `service`.
    int itemCount(const QString& service) const;

    // The same through the control object, from any process on the bus.
    static std::optional<State> stateOverBus(const QDBusConnection& bus = QDBusConnection::sessionBus());
    static bool answerPromptOverBus(bool unlock, const QDBusConnection& bus = QDBusConnection::sessionBus());

    class Server;

private:
    QThread m_thread;
    Server* m_server = nullptr;
    bool m_serving = false;
};

} // namespace orvane::testing
