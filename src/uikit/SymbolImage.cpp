/*
 * Turns a system symbol name into a tinted pixmap in steps: the table gives an icon name,
 * symbolSvg() finds that icon's SVG among the drawn shapes or in the Icons folder, and
 * symbolPixmap() colours and renders it. A failed step yields an absent value, which ends as a
 * null pixmap. SVG text read from files is cached for the life of the process behind a mutex;
 * pixmaps are rendered anew on each call.
 */
#include "uikit/SymbolImage.h"

#include "uikit/ResourceBundle.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <mutex>

namespace orvane {

namespace {

// Shapes the icon set lacks, drawn in its 16 × 16 grid.
const QHash<QString, QByteArray>& drawnIcons()
{
    // Keys are icon names, the right-hand side of the symbol table. The radius of 7.25 plus half
    // the 1.5 stroke reaches 8, the edge of the grid. The circumference is about 45.6 and a dash
    // with its gap takes 5.7, so about eight dashes close the ring evenly.
    static const QHash<QString, QByteArray> drawn{
        {QStringLiteral("circle-dashed"),
         QByteArrayLiteral(
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
             "<circle cx=\"8\" cy=\"8\" r=\"7.25\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"1.5\" "
             "stroke-dasharray=\"2.85 2.85\"/></svg>")},
    };
    return drawn;
}

} // namespace

const QHash<QString, QString>& symbolIconTable()
{
    // Each value must be a key of drawnIcons() or the name of an SVG file in the Icons folder.
    // Several symbols may share an icon, as the three magnifying glasses that map to "search" do,
    // so the table cannot be read backwards.
    static const QHash<QString, QString> table{
        {QStringLiteral("arrow.right"), QStringLiteral("arrow-right")},
        {QStringLiteral("arrow.right.circle.fill"), QStringLiteral("arrow-right-circle-fill")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("arrow-repeat")},
        {QStringLiteral("bag"), QStringLiteral("bag")},
        {QStringLiteral("bolt.fill"), QStringLiteral("lightning-fill")},
        {QStringLiteral("brain.head.profile"), QStringLiteral("robot")},
        // The browser's own mark, for rows about Chrome alone.
        {QStringLiteral("browser.chrome"), QStringLiteral("browser-chrome")},
        {QStringLiteral("bubble.left.and.bubble.right.fill"), QStringLiteral("chat-dots-fill")},
        {QStringLiteral("cart"), QStringLiteral("cart")},
        {QStringLiteral("cart.badge.plus"), QStringLiteral("cart-plus")},
        {QStringLiteral("cart.fill"), QStringLiteral("cart-fill")},
        {QStringLiteral("chart.bar.fill"), QStringLiteral("bar-chart-fill")},
        {QStringLiteral("checkmark"), QStringLiteral("check-lg")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("check-circle")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("check-circle-fill")},
        {QStringLiteral("checkmark.seal.fill"), QStringLiteral("patch-check-fill")},
        {QStringLiteral("chevron.left"), QStringLiteral("chevron-left")},
        {QStringLiteral("chevron.right"), QStringLiteral("chevron-right")},
        {QStringLiteral("circle"), QStringLiteral("circle")},
        {QStringLiteral("circle.circle"), QStringLiteral("record-circle")},
        {QStringLiteral("circle.dashed"), QStringLiteral("circle-dashed")},
        {QStringLiteral("clock.fill"), QStringLiteral("clock-fill")},
        {QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("file-earmark-text")},
        {QStringLiteral("envelope"), QStringLiteral("envelope")},
        {QStringLiteral("gearshape"), QStringLiteral("gear")},
        {QStringLiteral("envelope.fill"), QStringLiteral("envelope-fill")},
        {QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("exclamation-circle-fill")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("exclamation-triangle")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("exclamation-triangle-fill")},
        {QStringLiteral("globe"), QStringLiteral("globe")},
        {QStringLiteral("hourglass"), QStringLiteral("hourglass-split")},
        {QStringLiteral("info.circle"), QStringLiteral("info-circle")},
        {QStringLiteral("link"), QStringLiteral("link-45deg")},
        {QStringLiteral("list.bullet.clipboard"), QStringLiteral("clipboard")},
        {QStringLiteral("list.bullet.rectangle"), QStringLiteral("card-list")},
        {QStringLiteral("lock"), QStringLiteral("lock")},
        {QStringLiteral("lock.shield"), QStringLiteral("shield-lock")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("search")},
        {QStringLiteral("magnifyingglass.circle"), QStringLiteral("search")},
        {QStringLiteral("magnifyingglass.circle.fill"), QStringLiteral("search")},
        {QStringLiteral("message.fill"), QStringLiteral("chat-fill")},
        {QStringLiteral("minus"), QStringLiteral("dash-lg")},
        {QStringLiteral("pause.circle.fill"), QStringLiteral("pause-circle-fill")},
        {QStringLiteral("person.2"), QStringLiteral("people")},
        {QStringLiteral("person.2.fill"), QStringLiteral("people-fill")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("person-circle")},
        {QStringLiteral("person.crop.circle.fill"), QStringLiteral("person-circle")},
        {QStringLiteral("phone.bubble.left.fill"), QStringLiteral("chat-left-text-fill")},
        {QStringLiteral("phone.fill"), QStringLiteral("telephone-fill")},
        {QStringLiteral("plus"), QStringLiteral("plus-lg")},
        {QStringLiteral("point.3.connected.trianglepath.dotted"), QStringLiteral("diagram-3")},
        {QStringLiteral("point.3.filled.connected.trianglepath.dotted"), QStringLiteral("diagram-3-fill")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("question-circle")},
        {QStringLiteral("questionmark.circle.fill"), QStringLiteral("question-circle-fill")},
        {QStringLiteral("quote.opening"), QStringLiteral("quote")},
        {QStringLiteral("rectangle.stack"), QStringLiteral("collection")},
        {QStringLiteral("rectangle.stack.fill"), QStringLiteral("collection-fill")},
        {QStringLiteral("safari"), QStringLiteral("compass")},
        {QStringLiteral("safari.fill"), QStringLiteral("compass-fill")},
        {QStringLiteral("shield"), QStringLiteral("shield")},
        {QStringLiteral("shield.checkered"), QStringLiteral("shield-check")},
        {QStringLiteral("shield.lefthalf.filled"), QStringLiteral("shield-shaded")},
        {QStringLiteral("shippingbox"), QStringLiteral("box-seam")},
        {QStringLiteral("shippingbox.fill"), QStringLiteral("box-seam-fill")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("sliders")},
        {QStringLiteral("sparkle.magnifyingglass"), QStringLiteral("search-heart")},
        {QStringLiteral("tray.and.arrow.down"), QStringLiteral("box-arrow-in-down")},
        {QStringLiteral("trash"), QStringLiteral("trash")},
        {QStringLiteral("wifi.exclamationmark"), QStringLiteral("wifi-off")},
        {QStringLiteral("xmark"), QStringLiteral("x-lg")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("x-circle-fill")},
    };
    return table;
}

std::optional<QString> symbolIconName(const QString& symbol)
{
    // The match is exact, and an unlisted symbol is not tried as a file name: "cart.fill" gives
    // "cart-fill", while "cart-fill" itself gives nothing.
    const auto it = symbolIconTable().constFind(symbol);
    if (it == symbolIconTable().cend())
        return std::nullopt;
    return *it;
}

std::optional<QByteArray> symbolSvg(const QString& symbol)
{
    const auto name = symbolIconName(symbol);
    if (!name)
        return std::nullopt;
    // Drawn shapes come first: they need neither the resource bundle nor the lock, as their table
    // does not change once built.
    if (const auto drawn = drawnIcons().constFind(*name); drawn != drawnIcons().cend())
        return *drawn;

    static std::mutex mutex;
    static QHash<QString, QByteArray> cache;
    // The lock is held through the lookup, the read and the insert, so two threads asking for the
    // same icon do not both load it. The result is returned by value and stays valid when the
    // cache later grows.
    std::lock_guard lock(mutex);
    // Keyed by icon name, so symbols that share an icon share one entry.
    if (const auto hit = cache.constFind(*name); hit != cache.cend())
        return *hit;
    // Looked up once, on the first request that gets this far. An absent folder is remembered too,
    // so one that appears later is not noticed until the next start.
    static const std::optional<QString> folder = resourceBundleFolder(QStringLiteral("Icons"));
    if (!folder)
        return std::nullopt;
    QFile file(*folder + u'/' + *name + QStringLiteral(".svg"));
    // A failed open is not cached, so the next request for this icon tries the file again.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray svg = file.readAll();
    cache.insert(*name, svg);
    return svg;
}

QPixmap symbolPixmap(const QString& symbol, const QColor& color, qreal pixelSize, qreal devicePixelRatio)
{
    const auto svg = symbolSvg(symbol);
    if (!svg)
        return {};
    QByteArray tinted = *svg;
    // The name has the form "#rrggbb" and carries no alpha; the painter's opacity adds that below.
    // The replacement works on a copy, so the cached SVG keeps "currentColor" for the next tint.
    tinted.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(tinted);
    if (!renderer.isValid())
        return {};
    // The side is in device pixels, rounded up: 15 at a ratio of 1.5 is 22.5, so 23. The minimum
    // of 1 keeps a size of zero from making a null pixmap that cannot be painted on.
    const int side = std::max(1, int(std::ceil(pixelSize * devicePixelRatio)));
    QPixmap pixmap(side, side);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is changed further and returned.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(color.alphaF());
        renderer.render(&p, QRectF(0, 0, side, side));
    }
    // Set only after painting: with the ratio already in place the painter would scale the
    // rectangle of device pixels a second time.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace orvane
