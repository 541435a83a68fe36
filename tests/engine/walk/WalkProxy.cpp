// For walking the purchase by hand: a proxy in front of the engine that prints every request that goes through and,
// as the person walking asks, changes the runs' replies. Nothing starts it but that person:
//
//     walk_proxy http://127.0.0.1:<engine port> [--terms <file>] [--status-404 <file>] [--preparing <file>]
//                [--hide-orders <file>]
//
// --terms: the keys of the JSON object in <file>, read afresh at each reply, go into the signing terms of the runs'
// step replies. --status-404: while <file> exists, a run's status is answered with the engine's own 404.
// --preparing: while <file> exists, the runs' step replies say the store's checkout is still being prepared (the
// stand-in engine's own preparing lasts under a second, too short to act on by hand). --hide-orders: while <file>
// exists, the purchase history leaves out the orders Nembry placed, the cards carry no mark of an order and the runs
// approved here and never told are none, so that with --status-404 the servers show nothing of a run, until the file
// goes and its order shows.
//
// It prints "proxy on http://127.0.0.1:<port>"; point the app's Info.plist there.

#include "RewritingProxy.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <cstdio>

namespace {

void changeTerms(orvane::testing::RewritingProxy& proxy, const QString& termsFile)
{
    proxy.rewrite(QRegularExpression(QStringLiteral("/commerce/runs/[^/]+/step$")), [termsFile](QJsonObject& reply) {
        QJsonObject terms = reply.value(QStringLiteral("signing_terms")).toObject();
        QFile file(termsFile);
        if (terms.isEmpty() || !file.open(QIODevice::ReadOnly))
            return;
        const QJsonObject change = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = change.begin(); it != change.end(); ++it)
            terms.insert(it.key(), *it);
        reply.insert(QStringLiteral("signing_terms"), terms);
        std::printf("  signing_terms changed: %s\n",
                    QJsonDocument(change).toJson(QJsonDocument::Compact).left(200).constData());
        std::fflush(stdout);
    });
}

void hideStatus(orvane::testing::RewritingProxy& proxy, const QString& switchFile)
{
    proxy.notFound(QRegularExpression(QStringLiteral("/commerce/runs/([^/]+)/diagnostics$")),
                   [switchFile](const QJsonObject&) {
                       if (!QFile::exists(switchFile))
                           return false;
                       std::printf("  answered 404\n");
                       std::fflush(stdout);
                       return true;
                   });
}

void holdPreparing(orvane::testing::RewritingProxy& proxy, const QString& switchFile)
{
    proxy.rewrite(QRegularExpression(QStringLiteral("/commerce/runs/[^/]+/step$")), [switchFile](QJsonObject& reply) {
        if (!QFile::exists(switchFile))
            return;
        reply.insert(QStringLiteral("state"), QStringLiteral("running"));
        reply.insert(QStringLiteral("step_key"), QStringLiteral("cart_preparing"));
        reply.insert(QStringLiteral("requires_user"), false);
        reply.remove(QStringLiteral("signing_terms"));
        std::printf("  step held at cart_preparing\n");
        std::fflush(stdout);
    });
}

void hideOrders(orvane::testing::RewritingProxy& proxy, const QString& switchFile)
{
    proxy.rewrite(QRegularExpression(QStringLiteral("/commerce/history$")), [switchFile](QJsonObject& reply) {
        if (!QFile::exists(switchFile))
            return;
        QJsonArray kept;
        for (const QJsonValue& item : reply.value(QStringLiteral("purchases")).toArray()) {
            if (item.toObject().value(QStringLiteral("source")).toString() != QLatin1String("nembry"))
                kept.append(item);
        }
        reply.insert(QStringLiteral("purchases"), kept);
        reply.insert(QStringLiteral("total_purchases"), kept.size());
        std::printf("  history without Nembry's orders\n");
        std::fflush(stdout);
    });
    proxy.rewrite(QRegularExpression(QStringLiteral("/commerce/runs/untold$")), [switchFile](QJsonObject& reply) {
        if (!QFile::exists(switchFile))
            return;
        reply.insert(QStringLiteral("runs"), QJsonArray());
        std::printf("  no untold runs\n");
        std::fflush(stdout);
    });
    // The cards carry the service's own mark of an order placed for them: gone with the rest.
    proxy.rewrite(QRegularExpression(QStringLiteral("/commerce/(asks|rack)/poll$")), [switchFile](QJsonObject& reply) {
        if (!QFile::exists(switchFile))
            return;
        QJsonArray cards;
        for (const QJsonValue& card : reply.value(QStringLiteral("cards")).toArray()) {
            QJsonObject unmarked = card.toObject();
            unmarked.remove(QStringLiteral("order"));
            cards.append(unmarked);
        }
        reply.insert(QStringLiteral("cards"), cards);
    });
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool pairs = args.size() >= 2 && args.size() % 2 == 0;
    if (!pairs) {
        std::fprintf(stderr,
                     "usage: walk_proxy <engine url> [--terms <file>] [--status-404 <file>] [--preparing <file>] "
                     "[--hide-orders <file>]\n");
        return 2;
    }
    orvane::testing::RewritingProxy proxy{QUrl(args.at(1))};
    for (qsizetype i = 2; i < args.size(); i += 2) {
        if (args.at(i) == QStringLiteral("--terms")) {
            changeTerms(proxy, args.at(i + 1));
        } else if (args.at(i) == QStringLiteral("--status-404")) {
            hideStatus(proxy, args.at(i + 1));
        } else if (args.at(i) == QStringLiteral("--preparing")) {
            holdPreparing(proxy, args.at(i + 1));
        } else if (args.at(i) == QStringLiteral("--hide-orders")) {
            hideOrders(proxy, args.at(i + 1));
        } else {
            std::fprintf(stderr, "walk_proxy: unknown option %s\n", qPrintable(args.at(i)));
            return 2;
        }
    }
    if (!proxy.listen()) {
        std::fprintf(stderr, "walk_proxy: could not listen on the loopback address\n");
        return 1;
    }
    std::printf("proxy on %s\n", qPrintable(proxy.baseURL()));
    std::fflush(stdout);
    qsizetype printed = 0;
    QTimer show;
    QObject::connect(&show, &QTimer::timeout, [&] {
        for (; printed < proxy.requests().size(); ++printed) {
            const auto& request = proxy.requests().at(printed);
            std::printf("%s %s\n", request.method.constData(), request.path.constData());
        }
        std::fflush(stdout);
    });
    show.start(100);
    return app.exec();
}
