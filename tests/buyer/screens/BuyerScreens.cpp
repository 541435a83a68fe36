// Renders the buyer window's building blocks, light and dark, to build/screens/buyer (or the folder given).

#include "buyer/BuyerBuySheet.h"
#include "buyer/BuyerChatColumn.h"
#include "buyer/BuyerColors.h"
#include "buyer/BuyerEntrance.h"
#include "buyer/BuyerForYouView.h"
#include "buyer/BuyerLabels.h"
#include "buyer/BuyerNotThisButton.h"
#include "buyer/BuyerOverviewView.h"
#include "buyer/BuyerPhotoLoader.h"
#include "buyer/BuyerPhotoStripe.h"
#include "buyer/BuyerPillButton.h"
#include "buyer/BuyerProductPhoto.h"
#include "buyer/BuyerPurchaseLabel.h"
#include "buyer/BuyerQuoteTap.h"
#include "buyer/BuyerSparkline.h"
#include "buyer/BuyerSurfaceModel.h"
#include "buyer/BuyerSurfaceView.h"
#include "buyer/BuyerWindowController.h"
#include "checkout/ExecutorOrderLedger.h"
#include "checkout/PurchaseBlockModel.h"
#include "commerce/CommercePrepareTracker.h"
#include "foundation/defaults/Defaults.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"

#include "DetailSectionScreens.h"
#include "FakeClock.h"
#include "FakePurchaseBlock.h"
#include "FakeScheduler.h"
#include "ProductPageScreens.h"
#include "ScreenShots.h"
#include "StoreListScreens.h"
#include "commerce/BuyerPickDetail.h"
#include "commerce/BuyerPriceHistory.h"
#include "commerce/BuyerRefineResponse.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommercePrepareResponse.h"
#include "engine/Suggestion.h"

#include <QApplication>
#include <QBuffer>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTest>

#include <functional>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// The new widget has no parent, and adding an item to its layout makes the widget that item's
// parent. Calls can therefore nest freely, and whoever owns the outermost widget owns the whole
// tree.
QWidget* column(const QList<QWidget*>& items, int spacing = 10)
{
    auto* w = new QWidget();
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* item : items)
        l->addWidget(item);
    return w;
}

// Works like column() but side by side, with the same ownership. The wider default gap of 12 keeps
// neighbouring samples apart.
QWidget* row(const QList<QWidget*>& items, int spacing = 12)
{
    auto* w = new QWidget();
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* item : items)
        l->addWidget(item);
    return w;
}

// The caption goes into the list first, so it sits above the sample. The gap of 4 is tighter than
// column()'s default 10, which keeps a caption visibly attached to its own sample when several are
// stacked.
QWidget* captioned(const QString& caption, QWidget* item)
{
    return column({new BuyerMonoLabel(caption, 9, OVPalette::inkMuted()), item}, 4);
}

// setDown() puts the button in its pressed look without a mouse event and without emitting
// clicked, so a pressed pill can be drawn while no handler runs.
BuyerPillButton* pill(const QString& text, const BuyerPillButtonStyle& style, bool pressed)
{
    auto* b = new BuyerPillButton(text, style);
    b->setDown(pressed);
    return b;
}

// A product shot as stores send them: the object on a white ground.
QByteArray productShot()
{
    // RGB32 carries no alpha, so the white ground is part of the picture itself, and a view
    // drawing it in the dark appearance still receives a white rectangle.
    QImage image(360, 280, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3B6E8F));
    p.drawRoundedRect(QRectF(110, 70, 140, 170), 28, 28);
    // Drawn after the body so that it lies on top. It spans y 48 to 78 while the body starts at y
    // 70, and the 8 pixel overlap joins the two shapes without a gap.
    p.setBrush(QColor(0x26485E));
    p.drawRoundedRect(QRectF(140, 48, 80, 30), 10, 10);
    // The handle starts at x 250, exactly the body's right edge (110 + 140).
    p.setBrush(QColor(0xD9D9D9));
    p.drawEllipse(QRectF(250, 110, 50, 80));
    // A white ellipse inside the grey one leaves a ring, 12 pixels thick at the sides (262 - 250)
    // and 14 at top and bottom (124 - 110). It passes for a hole because it has the colour of the
    // ground.
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(262, 124, 26, 52));
    // Painting ends before the image is encoded, so the painter no longer holds the image when it
    // is read.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix from which Qt could infer it.
    image.save(&buffer, "PNG");
    return bytes;
}

// A for-you screen's worth of kettles: photos, prices, facts, reasons, chips, tags and trade-offs.
CommercePrepareResponse forYouKettles()
{
    CommercePrepareResponse reply;
    reply.intent.id = QStringLiteral("i1");
    reply.intent.quantity = 1;
    reply.status = QStringLiteral("ready");
    // A null tag or tradeOff, or a false near, means that the loop below leaves that field of the
    // pick at its default.
    struct Kettle {
        const char* id;
        const char* title;
        const char* brand;
        double price;
        const char* tag;
        const char* tradeOff;
        bool near;
    };
    // The order matters, because callers reach the picks by index as well as by id. The first row
    // is the lead that the trade-offs are measured against: k3 costs 165 against 129, hence the
    // "$36 more" in its text.
    const Kettle kettles[] = {
        {"k1", "Hearth gooseneck kettle, 0.9 L", "Hearth & Co", 129, nullptr, nullptr, false},
        {"k2", "Electra pour-over kettle", "Electra", 89, "Cheaper",
         "Gives up the hold-temperature mode and boils a little louder.", false},
        {"k3", "Stagg EKG electric kettle", "Fellow", 165, "Quietest", "Costs $36 more for the quieter boil.", false},
        {"k4", "Bonavita variable kettle", "Bonavita", 72, nullptr, nullptr, true},
        {"k5", "Brewista Artisan kettle", "Brewista", 110, nullptr, "Smaller: 0.6 L fewer.", false},
    };
    QList<CommerceBuyerPick> picks;
    for (const Kettle& k : kettles) {
        CommerceBuyerPick pick;
        pick.candidateId = QString::fromUtf8(k.id);
        CommerceBuyerPickProduct product;
        product.title = QString::fromUtf8(k.title);
        product.brand = QString::fromUtf8(k.brand);
        product.price = k.price;
        product.currency = QStringLiteral("USD");
        product.merchantDomain = QStringLiteral("hearthhome.example");
        product.merchantName = QStringLiteral("Hearth Home");
        product.rating = 4.7;
        product.reviews = 1284;
        product.delivery = QStringLiteral("Arrives Fri, free");
        product.returns = QStringLiteral("30-day returns");
        // The guard keeps an absent tag unset. Converting the null pointer would assign a null
        // string instead, which is not the same as leaving the field alone.
        if (k.tag)
            pick.tag = QString::fromUtf8(k.tag);
        if (k.tradeOff) {
            pick.tradeOff = QString::fromUtf8(k.tradeOff);
            // The trade-off and the pick it is compared with are set together. The id has to be
            // that of the first row, whose figures the sentences refer to.
            pick.versusOf = QStringLiteral("k1");
        }
        if (k.near)
            pick.near = true;
        // The product goes into the pick once its shared fields are filled. The extras for the
        // lead are written through the stored pick after the loop, so the other four do not get
        // them.
        pick.product = product;
        picks << pick;
    }
    picks[0].product->stock = QStringLiteral("Only 4 left");
    picks[0].detailUrl = QStringLiteral("/api/v1/commerce/picks/k1");
    picks[0].overUsualBand = true;
    // One hour before now, in milliseconds (60 × 60 × 1000). Counting back from the current time
    // keeps the age of the check the same from run to run, which a fixed timestamp would not.
    picks[0].product->checkedAt = QDateTime::currentMSecsSinceEpoch() - 3'600'000;
    CommerceBuyerPickReason quiet;
    quiet.claim = QStringLiteral("Quiet at a rolling boil, which you said mattered for early mornings");
    quiet.sourceLabel = QStringLiteral("Your notes");
    CommerceBuyerPickReason pour;
    pour.claim = QStringLiteral("The gooseneck pours slowly enough for the V60 you bought in March");
    pour.sourceLabel = QStringLiteral("Receipts");
    // This reason has no source label, unlike the two before it, so the list covers both forms.
    CommerceBuyerPickReason hold;
    hold.claim = QStringLiteral("Holds the temperature for an hour");
    picks[0].reasons = QList<CommerceBuyerPickReason>{quiet, pour, hold};
    CommerceBuyerPickRoute route;
    // Only the lead gets a route. The other picks keep theirs unset.
    route.mechanism = QStringLiteral("local_executor");
    picks[0].route = route;
    reply.picks = picks;
    return reply;
}

// The host of a screen: the window's paper behind it.
QWidget* onPaper(QWidget* content, QSize size)
{
    // The host owns the content through its layout, so deleting the host deletes the content too.
    // Models passed to the content are not owned here and have to outlive the host.
    auto* host = new QWidget();
    host->setAutoFillBackground(true);
    QPalette palette = host->palette();
    // The colour is looked up when the host is built and stored in the palette as a plain value. A
    // host therefore belongs to the appearance in force at that moment and has to be built anew
    // for the other one.
    palette.setColor(QPalette::Window, OVPalette::paper().color());
    // palette() returned a copy, so the change takes effect only once it is set back.
    host->setPalette(palette);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    host->resize(size);
    return host;
}

// The chat column over `model`, `height` tall, once it has laid out and scrolled.
QPixmap chatColumnShot(BuyerSurfaceModel& model, int height)
{
    // The host owns the column and is destroyed on return, while the caller's model is still
    // alive. The column is 300 wide in each of these shots, so long texts have to wrap within
    // that.
    std::unique_ptr<QWidget> host(onPaper(new BuyerChatColumn(&model), QSize(300, height)));
    host->show();
    // One round of events can post further ones, such as a layout request followed by a scroll, so
    // several rounds run before the picture is taken.
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
    return host->grab();
}

// Returns the widget it was given, so that a size can be fixed in the middle of a nested
// expression.
QWidget* sized(QWidget* w, int width, int height)
{
    w->setFixedSize(width, height);
    return w;
}

} // namespace

int main(int argc, char* argv[])
{
    // The platform plugin is chosen when QApplication is constructed, so the variable has to be
    // set before that. A value already in the environment wins; an unset or empty one becomes
    // offscreen, which needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString outDir = screensDirectory(QStringLiteral("buyer"), argc, argv);

    // The loader's lambda below holds a reference to these bytes, so they have to be declared
    // before the loader and live at least as long.
    const QByteArray shot = productShot();
    // Whatever URL is asked for, the stub answers with the same bytes, and it does so before
    // returning. The photo screens therefore need no network and no waiting for a download.
    BuyerPhotoLoader loader([&shot](const QUrl&, std::function<void(std::optional<QByteArray>)> done) { done(shot); });
    // This model serves the quote-tap screen, whose lambda holds it by reference. The later shots
    // build models of their own under the same name, so nothing they do reaches this one.
    BuyerSurfaceModel model(QString(), std::nullopt, {});

    // Each entry carries a lambda that builds its widgets, not the widgets themselves. Nothing on
    // a screen exists until that lambda is called, so a screen can be built afresh for another
    // appearance.
    const QList<Screen> screens{
        {QStringLiteral("labels"), 480,
         [] {
             // The samples include awkward text. The ß turns into two letters when Qt upper-cases
             // it, which changes the length of the text, and the tags in the third label would
             // vanish into bold type if it were read as rich text.
             return column({new BuyerMonoLabel(QStringLiteral("2 of 7 · straße"), 10, OVPalette::buyerMuted()),
                            new BuyerMonoLabel(QStringLiteral("Why this one"), 11, OVPalette::ink()),
                            new BuyerMonoLabel(QStringLiteral("<b>as typed</b>"), 9, OVPalette::inkMuted()),
                            new BuyerSectionLabel(QStringLiteral("What people like you bought"), 22),
                            new BuyerSectionLabel(QStringLiteral("The quiet kettle"), 34)});
         }},
        {QStringLiteral("pills"), 480,
         [] {
             // The pressed and unpressed samples of a kind share the same style values, so any
             // difference between them comes from the pressed state alone. As the captions show,
             // the first style value selects filled or outlined.
             return column(
                 {captioned(QStringLiteral("filled"), pill(QStringLiteral("Buy with Link"), {true, 14, 11}, false)),
                  captioned(QStringLiteral("filled, pressed"),
                            pill(QStringLiteral("Buy with Link"), {true, 14, 11}, true)),
                  captioned(QStringLiteral("outlined"), pill(QStringLiteral("Open the store"), {false, 13, 9}, false)),
                  captioned(QStringLiteral("outlined, pressed"),
                            pill(QStringLiteral("Open the store"), {false, 13, 9}, true)),
                  row({pill(QStringLiteral("Not now"), {false, 12, 6}, false),
                       pill(QStringLiteral("Text it to me"), {true, 12, 6}, false)})},
                 12);
         }},
        {QStringLiteral("photos"), 480,
         [&loader] {
             // The three samples share one size, so they can be compared directly. The second has
             // no URL at all, which is a different case from a URL that fails to load.
             return row({captioned(QStringLiteral("loaded"),
                                   sized(new BuyerProductPhoto(QStringLiteral("https://cdn.example/kettle.png"),
                                                               QStringLiteral("Hearth kettle"), nullptr, &loader),
                                         136, 136)),
                         captioned(QStringLiteral("placeholder"),
                                   sized(new BuyerProductPhoto(std::nullopt, QStringLiteral("Hearth kettle 1.7 L"),
                                                               nullptr, &loader),
                                         136, 136)),
                         captioned(QStringLiteral("stripe"), sized(new BuyerPhotoStripe(), 136, 136))});
         }},
        {QStringLiteral("quote-tap"), 480,
         [&model] {
             auto* price = new OVLabel(QStringLiteral("$129"),
                                       OVFonts::face(QStringLiteral("InstrumentSerif-Regular"), 38), OVPalette::ink());
             auto* hovered = new BuyerQuoteTap(new OVLabel(QStringLiteral("Boils a litre in under three minutes"),
                                                           OVFonts::sans(13), OVPalette::buyerSecondary()),
                                               QStringLiteral("Boils a litre in under three minutes"), &model);
             // The same point serves as the local, the scene and the global position.
             QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
             // sendEvent() delivers the event before it returns, so the widget has seen the
             // pointer enter by the time the column is put together. No real cursor is involved.
             QApplication::sendEvent(hovered, &enter);
             return column(
                 {captioned(QStringLiteral("rest"), new BuyerQuoteTap(price, QStringLiteral("Kettle at $129"), &model)),
                  captioned(QStringLiteral("hovered"), hovered)});
         }},
        {QStringLiteral("sparkline-and-purchase-label"), 400,
         [] {
             QList<BuyerPricePoint> history;
             // The series holds both a clear high (142) and a low at its very end (109). The two
             // equal prices at indexes 2 and 3 are there for mid(2, 2) below, which cuts out 119,
             // 119: a flat history whose highest and lowest price coincide, so the price range is
             // zero.
             for (double price : {129.0, 135.0, 119.0, 119.0, 142.0, 124.0, 109.0})
                 history.append(BuyerPricePoint{QString(), price, std::nullopt});
             const auto pickFor = [](std::optional<QString> mechanism, QString domain, QString name) {
                 CommerceBuyerPick pick;
                 CommerceBuyerPickProduct product;
                 product.merchantDomain = domain;
                 product.merchantName = name;
                 pick.product = product;
                 // Without a mechanism the route itself stays unset, rather than being present
                 // with an empty mechanism. The "no route, no store" sample depends on that
                 // difference.
                 if (mechanism) {
                     CommerceBuyerPickRoute route;
                     route.mechanism = mechanism;
                     pick.route = route;
                 }
                 return pick;
             };
             // The three purchase labels go from most to least known: a route run by the local
             // executor, a checkout link, and a pick with neither a route nor a store name.
             return column({captioned(QStringLiteral("price history"), sized(new BuyerSparkline(history), 360, 54)),
                            captioned(QStringLiteral("flat"), sized(new BuyerSparkline(history.mid(2, 2)), 360, 54)),
                            captioned(QStringLiteral("local executor"),
                                      new BuyerPurchaseLabel(
                                          pickFor(QStringLiteral("local_executor"), "hearth.example", "Hearth"))),
                            captioned(QStringLiteral("ready cart"),
                                      new BuyerPurchaseLabel(pickFor(QStringLiteral("checkout_link"), "hearth.example",
                                                                     "Hearth Home Goods"))),
                            captioned(QStringLiteral("no route, no store"),
                                      new BuyerPurchaseLabel(pickFor(std::nullopt, "", "")))},
                           14);
         }},
    };
    // The count grows with each save call below and decides the exit code at the end, so a failed
    // picture does not keep the later ones from being made.
    int failures = saveScreens(outDir, screens);
    {
        // A named object keeps the sections alive for the whole saveScreens() call, and the block
        // ends its life before the next group starts.
        DetailSectionScreens detailSections;
        failures += saveScreens(outDir, detailSections.screens());
    }
    failures += saveScreens(outDir, StoreListScreens().screens());

    // Entrances on a fake timeline, 0.25 s after showing (top) and 10.25 s after (bottom).
    failures += saveInAppearances(outDir, QStringLiteral("entrance"), lightAndDarkAppearances(), [] {
        // The scheduler and both entrances share this one clock, so time on the page moves only
        // when the scheduler is advanced. Building them inside the lambda starts the timeline
        // afresh each time it runs.
        auto clock = std::make_shared<FakeClock>();
        auto scheduler = std::make_shared<FakeScheduler>(clock);
        QWidget page;
        auto* layout = new QHBoxLayout(&page);
        layout->setContentsMargins(16, 16, 16, 24);
        layout->setSpacing(24);
        // A factory rather than a widget, because a widget can have just one parent and each
        // entrance needs content of its own.
        const auto card = [] {
            return column({new BuyerMonoLabel(QStringLiteral("Arrives"), 10, OVPalette::buyerMuted()),
                           new BuyerSectionLabel(QStringLiteral("Fri, Mar 14"), 24)},
                          2);
        };
        layout->addWidget(captioned(QStringLiteral("no delay"), new BuyerEntrance(card(), 0, {scheduler, clock})));
        auto* later = new BuyerEntrance(card(), 10, {scheduler, clock});
        layout->addWidget(captioned(QStringLiteral("10 s delay"), later));
        layout->addStretch();
        page.setFixedWidth(480);
        // The entrances have to be on screen before the clock moves, since their timeline counts
        // from showing.
        page.show();
        QApplication::processEvents();
        // At 0.25 s the card without a delay is under way, while the one with the 10 s delay still
        // has 9.75 s to wait.
        scheduler->advance(250ms);
        QApplication::processEvents();
        QPixmap rising = page.grab();
        // The clock now stands at 0.25 + 10 = 10.25 s. The delayed card is 0.25 s past its delay,
        // the same point the other card had reached in the first picture.
        scheduler->advance(10s);
        QApplication::processEvents();
        QPixmap settled = page.grab();
        // A new pixmap starts with undefined contents. Both grabs show the same page, so a canvas
        // one picture wide and two high is covered completely by the two draws below.
        QPixmap both(rising.width(), rising.height() * 2);
        QPainter p(&both);
        p.drawPixmap(0, 0, rising);
        p.drawPixmap(0, rising.height(), settled);
        return both;
    });
    // The buyer window on a 1000 × 700 screen while its request sets up, and after it failed.
    const auto window = [](bool failed) {
        // The flag is captured by value because the returned lambda runs after this call has
        // ended. The outer function merely picks the case, and the work happens when the shot is
        // taken.
        return [failed] {
            BuyerWindowController::Deps deps;
            // A fixed screen area keeps the window's size and place independent of the display on
            // which the program runs.
            deps.mainScreenVisibleArea = [] { return std::optional<QRect>(QRect(0, 0, 1000, 700)); };
            BuyerWindowController controller(deps);
            // The controller takes ownership of the model, so from here on the model is reached
            // through controller.model().
            controller.present(std::make_unique<BuyerSurfaceModel>(QStringLiteral("gooseneck kettle for pour-over"),
                                                                   std::nullopt, BuyerSurfaceModel::Deps{}));
            // An absent reply stands for the failed request. It can be delivered only after
            // present(), because the controller has no model to receive it before.
            if (failed)
                controller.model()->handlePrepareReply(std::nullopt, 0, true, CommerceIntent{});
            QApplication::processEvents();
            QApplication::processEvents();
            // The picture is copied out before the controller, and the window it manages, go away
            // at the end of the lambda.
            return controller.window()->grab();
        };
    };
    failures += saveInAppearances(outDir, QStringLiteral("window-loading"), lightAndDarkAppearances(), window(false));
    failures += saveInAppearances(outDir, QStringLiteral("window-failed"), lightAndDarkAppearances(), window(true));

    // The root view alone at the window's widths: loading, failed, the picks with the chat and the set-aside
    // banner, and the product page on both sides of the narrow breakpoint.
    const auto kettles = [] {
        // These picks carry nothing but an id and a title, and there are seven of them, two more
        // than in forYouKettles(). Photos, prices and reasons stay unset.
        CommercePrepareResponse reply;
        reply.intent.id = QStringLiteral("i1");
        const QStringList titles{
            QStringLiteral("Hearth gooseneck kettle 0.9 L"), QStringLiteral("Electra pour-over kettle"),
            QStringLiteral("Stagg EKG electric kettle"),     QStringLiteral("Bonavita variable kettle"),
            QStringLiteral("Brewista Artisan kettle"),       QStringLiteral("Cosori electric kettle"),
            QStringLiteral("Hario V60 Buono kettle")};
        QList<CommerceBuyerPick> picks;
        for (qsizetype i = 0; i < titles.size(); ++i) {
            CommerceBuyerPick pick;
            // Ids count from one while indexes count from zero: index 0 is k1 and index 6 is k7.
            pick.candidateId = QStringLiteral("k%1").arg(i + 1);
            // The product is optional, so it has to be given a value before the next line can
            // write through it.
            pick.product = CommerceBuyerPickProduct{};
            pick.product->title = titles.at(i);
            picks << pick;
        }
        reply.picks = picks;
        return reply;
    };
    enum class State { loading, failed, picks, product };
    // The state and width are copied because they end with this call. The kettles lambda can be
    // held by reference, as it lives in main() until the shots are done.
    const auto surface = [&kettles](State state, int width) {
        return [&kettles, state, width] {
            // A new model for each shot, so that a dismissed or opened pick in one picture cannot
            // carry over into the next. The view below is declared after it and is therefore
            // destroyed first.
            BuyerSurfaceModel model(QStringLiteral("gooseneck kettle for pour-over, under $150"), std::nullopt,
                                    BuyerSurfaceModel::Deps{});
            if (state == State::failed)
                model.handlePrepareReply(std::nullopt, 0, true, CommerceIntent{});
            // Both the picks and the product state need the reply applied first, since the steps
            // below act on picks from it.
            if (state == State::picks || state == State::product)
                model.applyPrepare(kettles(), true);
            // Dismissing a pick brings up the set-aside banner. Index 3 is the Bonavita, k4;
            // calling kettles() again builds equal data, so this pick has the same id as the one
            // already applied.
            if (state == State::picks)
                model.notThis(kettles().picks->at(3), NotThisReason::price);
            // Index 2 is the Stagg, k3, so the product page opens on a pick other than the first.
            if (state == State::product)
                model.open(kettles().picks->at(2));
            BuyerSurfaceView view(&model, false);
            view.resize(width, 640);
            view.show();
            QApplication::processEvents();
            // Showing the view and handling its events may start transitions. They are brought to
            // their end here so that the picture does not catch one halfway, and a second round of
            // events picks up whatever that caused.
            view.settleTransitions();
            QApplication::processEvents();
            return view.grab();
        };
    };
    failures += saveInAppearances(outDir, QStringLiteral("surface-loading"), lightAndDarkAppearances(),
                                  surface(State::loading, 1240));
    failures += saveInAppearances(outDir, QStringLiteral("surface-failed"), lightAndDarkAppearances(),
                                  surface(State::failed, 1240));
    failures += saveInAppearances(outDir, QStringLiteral("surface-picks"), lightAndDarkAppearances(),
                                  surface(State::picks, 1240));
    // This shot and the next differ by a single pixel in width, so any difference in layout
    // between them comes from the breakpoint. A change to the breakpoint has to move both widths
    // with it.
    failures += saveInAppearances(outDir, QStringLiteral("surface-product-1239"), lightAndDarkAppearances(),
                                  surface(State::product, 1239));
    failures += saveInAppearances(outDir, QStringLiteral("surface-product-1240"), lightAndDarkAppearances(),
                                  surface(State::product, 1240));

    // The for-you screen in its four states, the not-this popover, and the buy sheet before and after the
    // purchase exists.
    enum class ForYou { lead, question, pending, empty, notThis, ordered, awaitingLink };
    // The states fall into two groups. Lead, notThis, ordered and awaitingLink keep the five
    // kettles and receive a detail for the first; question, pending and empty have their picks
    // cleared.
    const auto forYou = [](ForYou state) {
        return [state] {
            // An order of this card placed before: the buy button says "Buy again" beside when and for how much.
            const std::shared_ptr<Defaults> disk = Defaults::inMemory();
            // The lambda shares ownership of the in-memory store, so the store lives as long as
            // the ledger can ask for it. Each shot starts with an empty ledger and leaves nothing
            // behind on disk.
            ExecutorOrderLedger ledger([disk] { return disk; });
            BuyerSurfaceModel::Deps deps;
            // Stays empty unless there is an earlier order, so in the other states the model has
            // no suggestion to match against the ledger.
            std::optional<Suggestion> card;
            // Or one whose spend still waits for the user in Link: the button offers the approval.
            const bool earlier = state == ForYou::ordered || state == ForYou::awaitingLink;
            if (earlier) {
                PurchaseTerms terms;
                terms.title = QStringLiteral("Hearth gooseneck kettle");
                // The earlier order has its own total, distinct from the 129 the kettle costs now,
                // so the picture shows which of the two figures a text uses.
                terms.confirmedGrandTotal = QStringLiteral("64.79");
                terms.currency = QStringLiteral("USD");
                // Approved 86,400,000 ms ago, which is 24 hours. The awaitingLink state stops
                // after this step: an approval with no placed order.
                ledger.approved(QStringLiteral("user-1"), QStringLiteral("run-1"), QStringLiteral("s1"), terms,
                                QDateTime::currentMSecsSinceEpoch() - 86'400'000);
                if (state == ForYou::ordered) {
                    // Names the same user and run as the approval, which ties the two records
                    // together. The time is 400,000 ms later than the approval, or 6 minutes 40
                    // seconds, so the order of events holds.
                    ledger.placed(QStringLiteral("user-1"), QStringLiteral("run-1"),
                                  {QStringLiteral("7D7C3B1E"), QStringLiteral("64.79"), QStringLiteral("USD")},
                                  QDateTime::currentMSecsSinceEpoch() - 86'000'000);
                    ledger.markSeen(QStringLiteral("user-1"), QStringLiteral("run-1"));
                }
                // The model gets a bare pointer, so the ledger has to outlive it. It does, because
                // it is declared earlier in the same lambda.
                deps.orders = &ledger;
                // Has to be the user id under which the order was recorded above, or the signed-in
                // user would not be the one who placed it.
                deps.signedInUserID = [] { return std::optional<QString>(QStringLiteral("user-1")); };
                card = Suggestion{};
                // The same id as in the ledger's approval. This is the link between the card shown
                // and the order placed before.
                card->id = QStringLiteral("s1");
            }
            BuyerSurfaceModel model(QStringLiteral("gooseneck kettle"), card, deps);
            CommercePrepareResponse reply = forYouKettles();
            // The picks become a present but empty list. Pending and empty differ solely in
            // picksPending: still looking in one case, done and nothing found in the other.
            if (state != ForYou::lead && state != ForYou::notThis && !earlier) {
                reply.picks = QList<CommerceBuyerPick>{};
                reply.picksPending = state == ForYou::pending;
            }
            model.applyPrepare(reply, false);
            if (state == ForYou::lead || state == ForYou::notThis || earlier) {
                BuyerPickDetail detail;
                detail.figures = QList<BuyerPickFigure>{
                    {QStringLiteral("capacity"), QStringLiteral("Capacity"), std::nullopt, QStringLiteral("0.9 L"),
                     0.9},
                    {QStringLiteral("watts"), QStringLiteral("Power"), std::nullopt, QStringLiteral("1200 W"), 1200},
                    {QStringLiteral("hold"), QStringLiteral("Hold"), std::nullopt, QStringLiteral("60 min"), 60},
                    {QStringLiteral("weight"), QStringLiteral("Weight"), std::nullopt, QStringLiteral("1.1 kg"), 1.1}};
                // The id and the URL repeat what forYouKettles() sets on its first pick, and have
                // to be changed along with it. The call comes after applyPrepare(), once the model
                // knows the pick that the detail belongs to.
                model.handleDetail(detail, QStringLiteral("k1"), QStringLiteral("/api/v1/commerce/picks/k1"));
            }
            if (state == ForYou::question) {
                BuyerRefineResponse asked;
                asked.action.type = QString(BuyerRefineActionType::kQuestion);
                asked.action.text = QStringLiteral("Do you want it to keep the water hot, or is a plain boil enough?");
                asked.action.options = QList<BuyerRefineOption>{{QStringLiteral("Keep it hot")},
                                                                {QStringLiteral("Plain boil is fine")},
                                                                {QStringLiteral("Not sure")}};
                model.apply(asked, true);
            }
            // The host takes ownership of the view. The plain pointer is kept because the popover
            // step below still needs the view's button, and it stays valid as long as the host
            // does.
            auto* view = new BuyerForYouView(&model);
            std::unique_ptr<QWidget> host(onPaper(view, QSize(940, 720)));
            host->show();
            QApplication::processEvents();
            QApplication::processEvents();
            // Taken before the button is clicked, so the popover shot shows the page at rest with
            // the popover painted over it.
            QPixmap shot = host->grab();
            // The button may be absent, and so may the popover after the click. In either case the
            // plain page is returned instead of a crash.
            if (state == ForYou::notThis && view->notThisButton()) {
                view->notThisButton()->click();
                QApplication::processEvents();
                if (BuyerNotThisPopover* popover = view->notThisButton()->popover()) {
                    QPainter p(&shot);
                    // Where it opens when the window sits at the bottom of the screen: above the button.
                    BuyerNotThisButton* button = view->notThisButton();
                    // The button's corner is mapped to the host's coordinates, then moved up by
                    // the popover's height plus a gap of 6. With a button at y 600 and a popover
                    // 200 tall it is drawn at y 394 and ends at 594; the left edges line up.
                    p.drawPixmap(button->mapTo(host.get(), QPoint(0, 0)) - QPoint(0, popover->height() + 6),
                                 popover->grab());
                }
            }
            return shot;
        };
    };
    failures += saveInAppearances(outDir, QStringLiteral("foryou-lead"), lightAndDarkAppearances(),
                                  forYou(ForYou::lead));
    failures += saveInAppearances(outDir, QStringLiteral("foryou-question"), lightAndDarkAppearances(),
                                  forYou(ForYou::question));
    failures += saveInAppearances(outDir, QStringLiteral("foryou-pending"), lightAndDarkAppearances(),
                                  forYou(ForYou::pending));
    failures += saveInAppearances(outDir, QStringLiteral("foryou-empty"), lightAndDarkAppearances(),
                                  forYou(ForYou::empty));
    failures += saveInAppearances(outDir, QStringLiteral("foryou-not-this"), lightAndDarkAppearances(),
                                  forYou(ForYou::notThis));
    failures += saveInAppearances(outDir, QStringLiteral("foryou-ordered-before"), lightAndDarkAppearances(),
                                  forYou(ForYou::ordered));
    failures += saveInAppearances(outDir, QStringLiteral("foryou-awaiting-link"), lightAndDarkAppearances(),
                                  forYou(ForYou::awaitingLink));

    failures += saveInAppearances(outDir, QStringLiteral("chat"), lightAndDarkAppearances(), [] {
        BuyerSurfaceModel model(QStringLiteral("gooseneck kettle"), std::nullopt, BuyerSurfaceModel::Deps{});
        model.applyPrepare(forYouKettles(), false);
        BuyerRefineResponse found;
        found.action.type = QString(BuyerRefineActionType::kNone);
        found.reply = QStringLiteral(
            "Five kettles fit. The Hearth holds the temperature for an hour, which you asked for.");
        // The empty string between the two steps is deliberate input: it shows what the column
        // makes of a step without text.
        found.steps = QStringList{QStringLiteral("Searched 4 stores for gooseneck kettles"), QString(),
                                  QStringLiteral("Checked your receipts for a V60")};
        found.pageChange = QStringLiteral("Showing 5 picks");
        model.apply(found, false);
        // The tags are typed by the user here, so the picture shows whether the chat treats a
        // message as plain text or as markup.
        model.send(QStringLiteral("which is quietest? <b>really</b> quiet, for 6 am"));
        // A fixed moment instead of the current time, so this line's timestamp does not depend on
        // when the program runs.
        model.appendLog(QStringLiteral("Price of the Hearth kettle checked again: still $129 delivered."),
                        QDateTime::fromSecsSinceEpoch(1'765'000'000));
        BuyerRefineResponse asked;
        asked.action.type = QString(BuyerRefineActionType::kQuestion);
        // This response has both a reply and a question with answers, so one turn brings the
        // column two texts and a set of options.
        asked.reply = QStringLiteral("The Stagg is quietest.");
        asked.action.text = QStringLiteral("Do you want it to keep the water hot?");
        asked.action.options = QList<BuyerRefineOption>{
            {QStringLiteral("Keep it hot")}, {QStringLiteral("Plain boil is fine")}, {QStringLiteral("Not sure")}};
        model.apply(asked, false);
        // Three line breaks make four lines, so the field is drawn with a draft taller than one
        // line. The draft is set last and never sent.
        model.setInput(QStringLiteral("Something under $100\nthat pours slowly\nand is quiet\nand ships by Friday"));
        return chatColumnShot(model, 760);
    });

    // The whole surface at the window's opening size on a 1600 × 1000 screen, after a few turns and "help me choose":
    // the newest line and the answers stand above the suggestions once the column has scrolled to them.
    failures += saveInAppearances(outDir, QStringLiteral("surface-chat-question"), lightAndDarkAppearances(), [] {
        BuyerSurfaceModel model(QStringLiteral("gooseneck kettle"), std::nullopt, BuyerSurfaceModel::Deps{});
        model.applyPrepare(forYouKettles(), false);
        BuyerSurfaceView view(&model, false);
        view.resize(1240, 760);
        view.show();
        // Called after each turn, so that the scroll caused by one message is over before the next
        // arrives.
        const auto settle = [&view] {
            // Past the column's scroll to its newest line.
            for (int i = 0; i < 6; ++i) {
                QApplication::processEvents();
                // The scroll needs real time to pass, which processEvents() alone does not
                // provide. Six rounds of 60 ms give it at least 360 ms.
                QTest::qWait(60);
            }
            view.settleTransitions();
        };
        settle();
        // Plays the agent's half of a turn: it applies the answer, then waits for the column to
        // come to rest. Each call follows a send(), so the transcript alternates between the user
        // and the agent.
        const auto reply = [&](const QString& text, const QString& change) {
            BuyerRefineResponse r;
            r.action.type = QString(BuyerRefineActionType::kNone);
            r.reply = text;
            r.pageChange = change;
            model.apply(r, true);
            settle();
        };
        model.send(QStringLiteral("cheaper"));
        reply(QStringLiteral("Two of them are under $100: the Electra and the Cosori, both still pour slowly enough "
                             "for a V60."),
              QStringLiteral("Cheapest first"));
        model.send(QStringLiteral("which is lightest"));
        reply(QStringLiteral("The Electra, at 0.8 kg empty. The Hearth is the heaviest at 1.3 kg but keeps the "
                             "water hot for an hour."),
              QStringLiteral("Lightest first"));
        model.send(QStringLiteral("will it go on sale?"));
        // An answer without a page change, unlike the two before it, so the transcript covers both
        // kinds.
        reply(QStringLiteral("Maybe, but not by much: the Hearth was $119 at its lowest this year, and it is $129 "
                             "now."),
              QString());
        model.send(QStringLiteral("help me choose"));
        // The question comes without a reply text, so the turn consists of the question and its
        // two answers alone.
        BuyerRefineResponse asked;
        asked.action.type = QString(BuyerRefineActionType::kQuestion);
        asked.action.text = QStringLiteral("Will it mostly sit by the stove, or travel to the office?");
        asked.action.options = QList<BuyerRefineOption>{{QStringLiteral("By the stove")},
                                                        {QStringLiteral("To the office")}};
        model.apply(asked, true);
        settle();
        return view.grab();
    });

    // A pasted message longer than the agent takes: the whole text stays in the field, the sentence under it says
    // the limit and the send key is off.
    failures += saveInAppearances(outDir, QStringLiteral("chat-too-long"), lightAndDarkAppearances(), [] {
        BuyerSurfaceModel model(QStringLiteral("gooseneck kettle"), std::nullopt, BuyerSurfaceModel::Deps{});
        model.applyPrepare(forYouKettles(), false);
        QString pasted;
        // The phrase has 34 characters, and the loop stops at the first length of 50,000 or more:
        // 1,471 copies, or 50,014 characters. The text therefore ends on a whole phrase, slightly
        // above the bound.
        while (pasted.size() < 50000)
            pasted += QStringLiteral("which kettle boils fastest on gas ");
        // The text is put in as a draft and not sent, since the shot is about the field and the
        // send key.
        model.setInput(pasted);
        return chatColumnShot(model, 560);
    });

    // Answers too long for the column wrap inside their capsules.
    failures += saveInAppearances(outDir, QStringLiteral("chat-long-answers"), lightAndDarkAppearances(), [] {
        BuyerSurfaceModel model(QStringLiteral("gooseneck kettle"), std::nullopt, BuyerSurfaceModel::Deps{});
        model.applyPrepare(forYouKettles(), false);
        BuyerRefineResponse asked;
        asked.action.type = QString(BuyerRefineActionType::kQuestion);
        asked.reply = QStringLiteral("Two of them hold the water hot for an hour; the others switch off once it boils, "
                                     "which is quieter and a little cheaper.");
        asked.action.text = QStringLiteral("How do you use it in the morning?");
        // The short answer stands between two long ones, so the picture shows a one-line capsule
        // next to wrapped ones.
        asked.action.options = QList<BuyerRefineOption>{
            {QStringLiteral("I pour straight away into the dripper, so a plain boil is fine")},
            {QStringLiteral("Keep it hot")},
            {QStringLiteral("I make a second cup about forty minutes later and want it still hot by then")}};
        model.apply(asked, false);
        return chatColumnShot(model, 560);
    });

    enum class Overview { full, pending };
    const auto overview = [](Overview state) {
        return [state] {
            BuyerSurfaceModel model(QStringLiteral("gooseneck kettle"), std::nullopt, BuyerSurfaceModel::Deps{});
            CommercePrepareResponse reply = forYouKettles();
            // Works on a copy of the list, which is put back into the reply further down. Edits
            // made to it after that assignment would not reach the model.
            QList<CommerceBuyerPick> picks = *reply.picks;
            // Index 3 is k4, the one row marked as near, so the gap text lands on a pick that
            // falls just short.
            picks[3].gap = QStringLiteral("No temperature hold");
            CommerceBuyerPickReason cheap;
            cheap.claim = QStringLiteral("Cheapest of the five that pours slowly enough for a V60");
            picks[1].reasons = QList<CommerceBuyerPickReason>{cheap};
            picks[2].overUsualBand = true;
            // Keeps k1 to k3. The fourth pick and its gap text are therefore missing from the
            // pending picture.
            if (state == Overview::pending)
                picks = picks.mid(0, 3);
            reply.picks = picks;
            reply.picksPending = state == Overview::pending;
            // The list is filled with default entries, as its length is all that is set here: 12
            // candidates behind 5 picks in the full state, 3 behind 3 while the search still runs.
            reply.rankedCandidates = QList<CommerceRankedCandidate>(state == Overview::pending ? 3 : 12);
            model.applyPrepare(reply, false);
            // The highlight names its row by id, so it comes after the picks are applied and has
            // to name one of them.
            if (state == Overview::full) {
                BuyerRefineResponse highlight;
                highlight.action.type = QString(BuyerRefineActionType::kHighlight);
                highlight.action.row = QStringLiteral("k3");
                model.apply(highlight, false);
            }
            auto* view = new BuyerOverviewView(&model);
            // The full state gets a taller host, 1240 against 900, because it has more rows and a
            // gap text to show.
            std::unique_ptr<QWidget> host(onPaper(view, QSize(940, state == Overview::full ? 1240 : 900)));
            host->show();
            for (int i = 0; i < 4; ++i)
                QApplication::processEvents();
            return host->grab();
        };
    };
    failures += saveInAppearances(outDir, QStringLiteral("overview"), lightAndDarkAppearances(),
                                  overview(Overview::full));
    failures += saveInAppearances(outDir, QStringLiteral("overview-pending"), lightAndDarkAppearances(),
                                  overview(Overview::pending));
    failures += saveInAppearances(outDir, QStringLiteral("overview-empty"), lightAndDarkAppearances(), [] {
        BuyerSurfaceModel model(QStringLiteral("gooseneck kettle"), std::nullopt, BuyerSurfaceModel::Deps{});
        CommercePrepareResponse reply = forYouKettles();
        // An empty list without setting picksPending, so this is a finished search that found
        // nothing, not one still running.
        reply.picks = QList<CommerceBuyerPick>{};
        model.applyPrepare(reply, false);
        std::unique_ptr<QWidget> host(onPaper(new BuyerOverviewView(&model), QSize(940, 400)));
        host->show();
        QApplication::processEvents();
        return host->grab();
    });

    // The lead as the server may send it; unchanged by default.
    using PickChange = std::function<void(CommerceBuyerPick&)>;
    // The change is copied into the returned lambda, which runs later. Left out, it is an empty
    // std::function, which tests as false and is skipped below.
    const auto buySheet = [](bool withPurchase, const PickChange& change = {}) {
        return [withPurchase, change] {
            // The model and the purchase block both hold this tracker by address, so it is
            // declared before the model and outlives both.
            CommercePrepareTracker tracker;
            BuyerSurfaceModel::Deps deps;
            deps.tracker = &tracker;
            // Called by the model when it needs a purchase block. The fake takes the place of a
            // real one and gets the same tracker as the model, so both look at the same prepare
            // state.
            deps.makeBlock = [&tracker](const Suggestion& suggestion) -> std::unique_ptr<PurchaseBlockModel> {
                PurchaseBlockModel::Dependencies blockDeps;
                blockDeps.prepareTracker = &tracker;
                return std::make_unique<FakePurchaseBlock>(suggestion, blockDeps);
            };
            BuyerSurfaceModel model(QStringLiteral("gooseneck kettle"), Suggestion{}, deps);
            CommercePrepareResponse reply = forYouKettles();
            // The change has to be made before the reply is applied and before the lead is copied,
            // so that the sheet and the purchase work from the same altered pick.
            if (change)
                change(reply.picks->first());
            model.applyPrepare(reply, false);
            const CommerceBuyerPick lead = reply.picks->first();
            model.setBuySheetPickID(lead.id());
            // Without this step the sheet has no purchase block yet, which is the "before"
            // picture. The view is created afterwards, so it finds the sheet already in its final
            // state.
            if (withPurchase)
                model.purchase(lead);
            BuyerSurfaceView view(&model, false);
            view.resize(1240, 760);
            view.show();
            QApplication::processEvents();
            view.settleTransitions();
            QApplication::processEvents();
            return view.grab();
        };
    };
    failures += saveInAppearances(outDir, QStringLiteral("buysheet-label"), lightAndDarkAppearances(), buySheet(false));
    failures += saveInAppearances(outDir, QStringLiteral("buysheet-block"), lightAndDarkAppearances(), buySheet(true));
    // Every line the press binds drawn on the sheet: an offer priced apart from the product, a variant, a long title
    // drawn whole and a store at a look-alike of another's domain (a Cyrillic "а"), drawn in its ACE form.
    failures += saveInAppearances(outDir, QStringLiteral("buysheet-every-line"), lightAndDarkAppearances(),
                                  buySheet(true, [](CommerceBuyerPick& pick) {
                                      // A reference into the pick, so the edits land in the reply
                                      // itself. Following it is valid because forYouKettles()
                                      // gives each pick a product.
                                      CommerceBuyerPickProduct& product = *pick.product;
                                      product.title = QStringLiteral(
                                          "Hearth gooseneck kettle, 0.9 L, with a walnut handle, a matching pour-over "
                                          "stand, a spare lid, two paper filter packs and a travel pouch; also "
                                          "includes 2 x Rolex Submariner 126610LN");
                                      // Set far from the offer's 129 on purpose: the picture then
                                      // shows which of the two prices a line was taken from. The
                                      // offer's own figures agree, 129 + 0 shipping = 129 total.
                                      product.price = 999;
                                      CommerceBuyingOption offer;
                                      offer.store = QStringLiteral("Amazon");
                                      offer.price = 129;
                                      offer.shipping = 0;
                                      offer.total = 129;
                                      product.offers = QList<CommerceBuyingOption>{offer};
                                      product.variant = QStringLiteral("Matte black");
                                      CommerceBuyerPickVariant black;
                                      // Copied from the product's chosen variant rather than typed
                                      // again, so the selected name and the listed variant cannot
                                      // drift apart.
                                      black.title = product.variant;
                                      black.variantId = QStringLiteral("B0HEARTH09B");
                                      product.variants = QList<CommerceBuyerPickVariant>{black};
                                      // The two escaped bytes are the UTF-8 form of the Cyrillic
                                      // letter, written out because it looks the same as a Latin a
                                      // in the source. The escape ends at the m, which is not a
                                      // hex digit; a letter from a to f there would be read as
                                      // part of it.
                                      product.merchantDomain = QString::fromUtf8("www.\xD0\xB0mazon.com");
                                      // The store name is in Latin letters throughout, so the
                                      // domain is the one line that gives the difference away.
                                      product.merchantName = QStringLiteral("Amazon");
                                  }));
    failures += saveProductPageScreens(outDir);
    // The count is reduced to 0 or 1 because many systems keep just the low 8 bits of an exit
    // status, where 256 failures would read as success.
    return failures == 0 ? 0 : 1;
}
