/*
 * Starts the engine as a command-line program. It checks the options, opens the database, seeds it
 * if asked, and then builds the service with two loopback servers, one for the API and one for
 * Link's pages. The order matters: the folder comes before the database, seeding before the
 * service takes the store over, and Link's address before the API starts to listen. Each failed
 * step ends the program with exit code 1 and a message on stderr.
 */
#include "EngineServer.h"
#include "EngineService.h"
#include "EngineStore.h"
#include "Seed.h"

#include "foundation/files/AtomicFile.h"
#include "foundation/log/Log.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

using namespace orvane;
using namespace orvane::engine;

namespace {

// Returns the exit code so that main can report and leave in one statement.
int fail(const QString& message)
{
    std::fprintf(stderr, "orvane-engine: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-engine"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local stand-in for the cloud API and its sign-in service (loopback only)."));
    parser.addHelpOption();
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1; 0 picks a free one."),
                                     QStringLiteral("port"), QStringLiteral("8420"));
    const QCommandLineOption dbOpt(QStringLiteral("db"), QStringLiteral("SQLite database file."),
                                   QStringLiteral("path"));
    const QCommandLineOption dataOpt(
        QStringLiteral("data-dir"),
        QStringLiteral("Folder for the sign-in code file (default: the database's folder)."), QStringLiteral("path"));
    const QCommandLineOption seedOpt(QStringLiteral("seed"), QStringLiteral("Load demo accounts from this file."),
                                     QStringLiteral("file"));
    const QCommandLineOption seedEmptyOpt(QStringLiteral("seed-empty"),
                                          QStringLiteral(
                                              "Load demo accounts from this file into a database that has no "
                                              "accounts yet; a database in use keeps its state."),
                                          QStringLiteral("file"));
    const QCommandLineOption anonOpt(
        QStringLiteral("anon-key"),
        QStringLiteral("The \"apikey\" the token endpoint accepts (default: the database's own)."),
        QStringLiteral("key"));
    const QCommandLineOption printAnonOpt(QStringLiteral("print-anon-key"),
                                          QStringLiteral("Print the database's anon key and exit."));
    const QCommandLineOption issuerOpt(QStringLiteral("issuer"),
                                       QStringLiteral("\"iss\" of the access tokens (https)."), QStringLiteral("url"));
    const QCommandLineOption lifetimeOpt(QStringLiteral("token-lifetime"),
                                         QStringLiteral("Access token lifetime in seconds."), QStringLiteral("seconds"),
                                         QStringLiteral("3600"));
    // May be given several times; each value is parsed as a fault of its own further down.
    const QCommandLineOption faultOpt(
        QStringLiteral("fault"),
        QStringLiteral("Misbehave on a route, for tests: "
                       "PATH[,method=M][,delay=MS][,drop][,act_first][,status=CODE][,retry_after=S][,count=N]"),
        QStringLiteral("fault"));
    const QCommandLineOption outreachStepOpt(
        QStringLiteral("outreach-step-ms"),
        QStringLiteral("How long a marketplace search or a seller contact takes, in milliseconds."),
        QStringLiteral("ms"), QStringLiteral("3000"));
    const QCommandLineOption linkPortOpt(QStringLiteral("link-port"),
                                         QStringLiteral("Port on 127.0.0.1 of Link's pages; 0 picks a free one."),
                                         QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption linkWaitOpt(
        QStringLiteral("link-approval-seconds"),
        QStringLiteral("How long Link waits for the user to approve a device or a spend, in seconds."),
        QStringLiteral("seconds"), QStringLiteral("600"));
    // The default is read from EngineConfig, so the help text and the configuration cannot drift
    // apart.
    const QCommandLineOption agentStepOpt(
        QStringLiteral("agent-step-ms"),
        QStringLiteral("How long each of the shopping agent's checkout steps takes, in milliseconds."),
        QStringLiteral("ms"), QString::number(EngineConfig{}.agentStepMs));
    parser.addOptions({portOpt, dbOpt, dataOpt, seedOpt, seedEmptyOpt, anonOpt, printAnonOpt, issuerOpt, lifetimeOpt,
                       faultOpt, outreachStepOpt, linkPortOpt, linkWaitOpt, agentStepOpt});
    // Ends the process by itself after --help or an unknown option, so the code below sees only
    // known options.
    parser.process(app);

    // Shared by the numeric options. Each conversion overwrites it, so it has to be tested before
    // the next one runs.
    bool ok = false;
    // The conversion fails for a text such as "-1" or "abc", and the range test keeps the later
    // cast to quint16 lossless.
    const uint port = parser.value(portOpt).toUInt(&ok);
    if (!ok || port > 65535)
        return fail(QStringLiteral("--port takes a number from 0 to 65535"));
    const qint64 lifetime = parser.value(lifetimeOpt).toLongLong(&ok);
    if (!ok || lifetime < 1)
        return fail(QStringLiteral("--token-lifetime takes a positive number of seconds"));
    // Zero is accepted for the step times, while the lifetimes need at least 1.
    const qint64 outreachStep = parser.value(outreachStepOpt).toLongLong(&ok);
    if (!ok || outreachStep < 0)
        return fail(QStringLiteral("--outreach-step-ms takes a number of milliseconds"));
    const uint linkPort = parser.value(linkPortOpt).toUInt(&ok);
    if (!ok || linkPort > 65535)
        return fail(QStringLiteral("--link-port takes a number from 0 to 65535"));
    const qint64 linkWait = parser.value(linkWaitOpt).toLongLong(&ok);
    if (!ok || linkWait < 1)
        return fail(QStringLiteral("--link-approval-seconds takes a positive number of seconds"));
    const qint64 agentStep = parser.value(agentStepOpt).toLongLong(&ok);
    if (!ok || agentStep < 0)
        return fail(QStringLiteral("--agent-step-ms takes a number of milliseconds"));

    // A path given by the user is made absolute, because the data folder below may be derived from
    // it.
    const QString dbPath = parser.isSet(dbOpt) ? QFileInfo(parser.value(dbOpt)).absoluteFilePath()
                                               : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                                     + QStringLiteral("/Orvane/engine/engine.sqlite");
    // Has to come before the open, since SQLite creates a missing database file but not a missing
    // folder.
    if (auto r = ensurePrivateFolder(QFileInfo(dbPath).absolutePath()); !r)
        return fail(r.error().description());

    auto store = EngineStore::open(dbPath);
    // Both values go in with one arg() call, so a "%2" inside the path is not taken for a
    // placeholder.
    if (!store)
        return fail(QStringLiteral("cannot open %1: %2").arg(dbPath, store.error().message));
    // Needs the open database, as the key is read from it. Leaving here means that no seed is
    // loaded and no port is opened, even if those options were given too.
    if (parser.isSet(printAnonOpt)) {
        std::printf("%s\n", qPrintable((*store)->anonKey()));
        return 0;
    }

    // The same clock dates the seed and is later handed to the service, so both work from one idea
    // of now.
    auto clock = Clock::live();
    // Loads the file whether or not the database has accounts, unlike --seed-empty.
    if (parser.isSet(seedOpt)) {
        auto loaded = loadSeed(**store, parser.value(seedOpt), clock->now().toSecsSinceEpoch());
        if (!loaded)
            return fail(loaded.error());
        systemLog(QStringLiteral("[Engine] seeded %1 account(s) from %2").arg(*loaded).arg(parser.value(seedOpt)));
    }
    if (parser.isSet(seedEmptyOpt)) {
        // Asked after --seed has run. With both options given, accounts loaded by the first make
        // this one keep the database as it is.
        auto accounts = (*store)->hasAccounts();
        // Two levels: the outer test is for a failed query, the inner value is the answer itself.
        if (!accounts)
            return fail(accounts.error().message);
        if (!*accounts) {
            auto loaded = loadSeed(**store, parser.value(seedEmptyOpt), clock->now().toSecsSinceEpoch());
            if (!loaded)
                return fail(loaded.error());
            systemLog(
                QStringLiteral("[Engine] seeded %1 account(s) from %2").arg(*loaded).arg(parser.value(seedEmptyOpt)));
        } else {
            systemLog(QStringLiteral("[Engine] kept the accounts already in %1").arg(dbPath));
        }
    }

    EngineConfig config;
    // Without --data-dir the sign-in code file goes next to the database.
    config.dataDir = parser.isSet(dataOpt) ? QFileInfo(parser.value(dataOpt)).absoluteFilePath()
                                           : QFileInfo(dbPath).absolutePath();
    config.anonKey = parser.value(anonOpt);
    config.accessTokenLifetime = lifetime;
    config.outreachStepMs = outreachStep;
    config.linkApprovalLifetime = linkWait;
    config.agentStepMs = agentStep;
    // Assigned only when given, so the default from EngineConfig survives otherwise. The https
    // test below applies to either one.
    if (parser.isSet(issuerOpt))
        config.issuer = parser.value(issuerOpt);
    if (!config.issuer.startsWith(QStringLiteral("https://")))
        return fail(QStringLiteral("--issuer must be an https URL"));

    // The store moves into the service here; the local variable must not be used after this line.
    EngineService service(config, std::move(*store), clock);
    // Declared after the service it refers to, and so destroyed before it.
    EngineServer server(service);
    for (const QString& faultText : parser.values(faultOpt)) {
        auto fault = Fault::parse(faultText);
        if (!fault)
            return fail(fault.error());
        // Faults are in place before the server listens, so they apply from the first request.
        // They are added to the API server, not to the one for Link's pages.
        server.faults().add(*fault);
    }
    // Link's pages have an address of their own, as Link's web site has.
    EngineServer linkSite([&service](const EngineRequest& request) { return service.handleLinkPage(request); });
    // With port 0 the real port is known only once the socket is bound, so the origin below is
    // built from the returned port and not from the option.
    auto linkBound = linkSite.listenOnLoopback(static_cast<quint16>(linkPort));
    if (!linkBound)
        return fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(linkPort).arg(linkBound.error()));
    const QString linkOrigin = QStringLiteral("http://127.0.0.1:%1").arg(*linkBound);
    // Set before the API listens, so that no request can reach the service while it lacks Link's
    // address.
    service.setLinkSiteOrigin(linkOrigin);
    service.startClock();
    auto bound = server.listenOnLoopback(static_cast<quint16>(port));
    if (!bound)
        return fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(bound.error()));

    // Tests and scripts read the port from this first line, and Link's address from the second.
    std::printf("listening on http://127.0.0.1:%u\n", static_cast<unsigned>(*bound));
    std::printf("Link pages on %s\n", qPrintable(linkOrigin));
    // Output to a pipe is buffered in full, so without the flush a script waiting for these lines
    // would see nothing while the engine runs.
    std::fflush(stdout);
    return app.exec();
}
