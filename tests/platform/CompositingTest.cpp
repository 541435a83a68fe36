#include "platform/gui/Compositing.h"

#include <QProcess>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace orvane {
namespace {

// An X server of the test's own, with no window manager and no compositing manager.
class PrivateXServer {
public:
    PrivateXServer()
    {
        // The server picks a free display and writes its number to the descriptor named.
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("64x64x24")});
        if (!m_server.waitForStarted(5000))
            return;
        while (!m_server.canReadLine() && m_server.waitForReadyRead(10000)) {}
        const QByteArray number = m_server.readLine().trimmed();
        if (!number.isEmpty())
            m_display = ":" + number;
    }
    ~PrivateXServer()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished(5000);
    }
    const QByteArray& display() const { return m_display; }

private:
    QProcess m_server;
    QByteArray m_display;
};

struct Connection {
    explicit Connection(const QByteArray& display)
        : xcb(xcb_connect(display.constData(), nullptr))
    {
    }
    ~Connection() { xcb_disconnect(xcb); }
    xcb_connection_t* xcb;
};

xcb_atom_t atom(xcb_connection_t* xcb, const char* name)
{
    auto* reply = xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

TEST(Compositing, AScreenIsCompositedWhileAClientOwnsItsCompositingSelection)
{
    const PrivateXServer server;
    ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";
    const Connection app(server.display());
    ASSERT_EQ(xcb_connection_has_error(app.xcb), 0);
    EXPECT_FALSE(compositingManagerRuns(app.xcb, 0)) << "a bare server";

    // A stand-in compositing manager: another client takes screen 0's selection with a window of its own.
    {
        const Connection manager(server.display());
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(manager.xcb)).data;
        const xcb_window_t window = xcb_generate_id(manager.xcb);
        xcb_create_window(manager.xcb, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(manager.xcb, window, atom(manager.xcb, "_NET_WM_CM_S0"), XCB_CURRENT_TIME);
        xcb_flush(manager.xcb);
        std::free(xcb_get_input_focus_reply(manager.xcb, xcb_get_input_focus(manager.xcb), nullptr));

        EXPECT_TRUE(compositingManagerRuns(app.xcb, 0));
        EXPECT_FALSE(compositingManagerRuns(app.xcb, 1)) << "another screen's selection";

        // The manager going away takes its window, and the selection with it.
        xcb_destroy_window(manager.xcb, window);
        std::free(xcb_get_input_focus_reply(manager.xcb, xcb_get_input_focus(manager.xcb), nullptr));
        EXPECT_FALSE(compositingManagerRuns(app.xcb, 0));
    }
    EXPECT_FALSE(compositingManagerRuns(nullptr, 0));
    // The tests' own platform draws through no X server, whatever connection it may hold: nothing to cut away.
    EXPECT_TRUE(desktopComposites());
}

} // namespace
} // namespace orvane
