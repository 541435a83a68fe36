// Renders the application icon's SVGs into the PNG sizes the desktop asks for:
//   orvane-render-icon <icon.svg> <small.svg> <small-up-to> <out-dir> <name> <size>...
// Sizes up to <small-up-to> pixels come from the small drawing, whose rings stay apart at that size.
#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s icon.svg small.svg small-up-to out-dir name size...\n", argv[0]);
        return 2;
    }
    // No display is needed to draw into an image.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    QSvgRenderer full(args.at(1));
    QSvgRenderer small(args.at(2));
    if (!full.isValid() || !small.isValid()) {
        std::fprintf(stderr, "orvane-render-icon: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    bool ok = false;
    const int smallUpTo = args.at(3).toInt(&ok);
    if (!ok) {
        std::fprintf(stderr, "orvane-render-icon: %s is not a size\n", argv[3]);
        return 2;
    }
    const QDir out(args.at(4));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "orvane-render-icon: cannot make %s\n", argv[4]);
        return 1;
    }
    const QString name = args.at(5);
    for (qsizetype i = 6; i < args.size(); ++i) {
        const int size = args.at(i).toInt(&ok);
        if (!ok || size <= 0 || size > 4096) {
            std::fprintf(stderr, "orvane-render-icon: %s is not a size\n", qPrintable(args.at(i)));
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        (size <= smallUpTo ? small : full).render(&painter, QRectF(0, 0, size, size));
        painter.end();
        const QString path = out.filePath(QStringLiteral("%1-%2.png").arg(name).arg(size));
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "orvane-render-icon: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
