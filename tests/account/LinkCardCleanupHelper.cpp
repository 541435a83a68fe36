// The second process of the Link-card cleanup tests; only built into link_card_cleanup_helper.
//   link_card_cleanup_helper stop-after-pending <home> <user id>
//       starts a cleanup and, once the pending marker is written, prints "paused" and waits to be
//       killed with the account's lock held
//   link_card_cleanup_helper reenable <home> <user id>
//       with an active Link wallet grant in its own keychain, prints "started", re-enables the
//       account's cards (waiting for the lock) and prints "true" or "false"
#ifdef ORVANE_LINK_CARD_CLEANUP_HELPER_MAIN

#include "account/LinkCardCleanup.h"
#include "config/Configuration.h"
#include "foundation/defaults/Defaults.h"

#include "InMemoryLoginKeychain.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>

#include <unistd.h>

using namespace orvane;

namespace {

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 64;
    const std::string mode = argv[1];
    const QString home = QString::fromLocal8Bit(argv[2]);
    const QString userID = QString::fromLocal8Bit(argv[3]);

    if (mode == "stop-after-pending") {
        setLinkCardCleanupAfterPendingMarkerHook([] {
            say("paused");
            for (;;)
                ::pause();
        });
        auto defaults = Defaults::inMemory();
        cleanUpLinkCards(userID, home, *defaults);
        return 1;
    }
    if (mode == "reenable") {
        InMemoryLoginKeychain keychain;
        keychain.put(agentKeychainService(), QStringLiteral("link_wallet:") + userID.toLower(),
                     R"({"refresh_token":"r"})");
        say("started");
        const bool reenabled = reenableLinkCards(userID, home);
        say(reenabled ? "true" : "false");
        return 0;
    }
    return 64;
}

#endif
