// The second process of the lock tests; only built into session_lock_helper.
//   session_lock_helper hold-lease <folder> [<timeout>]  takes the refresh lease (waiting up to
//                                                  <timeout> s, default 10), prints "held", keeps it
//                                                  until a line arrives on stdin; "busy" otherwise
//   session_lock_helper hammer <folder> <successes> read-modify-replaceTokens until <successes>
//                                                  writes won; prints "<won> <lost> <absent> <errors>"
#ifdef ORVANE_SESSION_LOCK_HELPER_MAIN

#include "session/AuthSessionStore.h"

#include <QString>

#include <cstdio>
#include <iostream>
#include <string>

using namespace orvane;

namespace {

int holdLease(const AuthSessionStore& store, double timeout)
{
    auto lease = store.acquireRefreshLease(timeout);
    if (!lease) {
        std::printf("busy\n");
        return 2;
    }
    std::printf("held\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

// The refresh token counts the writes that won: "n:<count>".
int hammer(const AuthSessionStore& store, int successes)
{
    int won = 0, lost = 0, absent = 0, errors = 0;
    while (won < successes && errors == 0) {
        const auto snapshot = loadSessionSnapshot(store);
        if (!snapshot) {
            ++absent;
            if (absent > 1000)
                break;
            continue;
        }
        bool ok = false;
        const qlonglong count = snapshot->refreshToken.mid(2).toLongLong(&ok);
        if (!ok) {
            ++errors;
            break;
        }
        const auto written = store.replaceTokens(*snapshot, snapshot->accessToken,
                                                 QStringLiteral("n:%1").arg(count + 1));
        if (written)
            ++won;
        else if (written.error().is(AuthSessionError::changed))
            ++lost;
        else
            ++errors;
    }
    std::printf("%d %d %d %d\n", won, lost, absent, errors);
    return errors == 0 && absent == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3)
        return 64;
    const std::string mode = argv[1];
    const AuthSessionStore store = AuthSessionStore::inFolder(QString::fromLocal8Bit(argv[2]));
    if (mode == "hold-lease")
        return holdLease(store, argc > 3 ? std::stod(argv[3]) : 10.0);
    if (mode == "hammer" && argc == 4)
        return hammer(store, std::stoi(argv[3]));
    return 64;
}

#endif
