// For walking the purchase by hand: a proxy in front of the engine that puts the keys of a JSON object, read afresh
// from a file at each reply, into the signing terms of the runs' step replies, and prints every request that goes
// through. Nothing starts it but the person walking:
//
//     walk_terms_proxy http://127.0.0.1:<engine port> <terms file>
//
// It prints "proxy on http://127.0.0.1:<port>"; point the app's Info.plist there.

#include "RewritingProxy.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: walk_terms_proxy <engine url> <terms file>\n");
        return 2;
    }
    orvane::testing::RewritingProxy proxy{QUrl(args.at(1))};
    const QString termsFile = args.at(2);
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
    if (!proxy.listen()) {
        std::fprintf(stderr, "walk_terms_proxy: could not listen on the loopback address\n");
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
