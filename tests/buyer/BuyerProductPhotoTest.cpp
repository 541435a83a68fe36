/*
 * Checks the path of a product photo from the address in a pick to the pixels on the card. The
 * address is first turned into an https URL or refused, then the loader asks for its bytes, and
 * the view shows either the decoded image or its placeholder. The fetch is replaced by one that
 * keeps every request open, so a test decides when and in which order replies arrive. The last
 * test renders the view in both appearances and reads single pixels.
 */
#include "buyer/BuyerProductPhoto.h"
#include "buyer/BuyerPhotoLoader.h"
#include "buyer/BuyerURL.h"
#include "uikit/AppAppearance.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>

using namespace orvane;

namespace {

TEST(BuyerHTTPSURL, OnlySecureAddressesWithAHost)
{
    const QList<std::pair<std::optional<QString>, std::optional<QString>>> cases{
        {std::nullopt, std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral(" \t "), std::nullopt},
        {QStringLiteral("//cdn.example/a.jpg"), QStringLiteral("https://cdn.example/a.jpg")},
        {QStringLiteral("http://x.example"), QStringLiteral("https://x.example")},
        {QStringLiteral("HTTP://x.example/p.png"), QStringLiteral("https://x.example/p.png")},
        {QStringLiteral("https://x.example/p.png"), QStringLiteral("https://x.example/p.png")},
        {QStringLiteral("\thttps://x.example/p.png  "), QStringLiteral("https://x.example/p.png")},
        {QStringLiteral("HTTPS://x.example"), std::nullopt},
        {QStringLiteral("ftp://x.example/a.png"), std::nullopt},
        {QStringLiteral("x.example/a"), std::nullopt},
        {QStringLiteral("https://"), std::nullopt},
        {QStringLiteral("\nhttps://x.example"), std::nullopt}, // only spaces and tabs are trimmed
    };
    for (const auto& [text, expected] : cases) {
        const auto url = buyerHTTPSURL(text);
        EXPECT_EQ(url.has_value(), expected.has_value()) << text.value_or(QStringLiteral("<none>")).toStdString();
        // A row where only one side has a value has already failed above; this check keeps the
        // comparison from reading an empty optional.
        if (url && expected) {
            EXPECT_EQ(url->toString(), *expected);
        }
    }
}

// The buffer writes straight into the byte array, so the array holds the finished PNG after
// save().
QByteArray pngOf(const QColor& color, QSize size = QSize(10, 10))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A fetch that holds each request until the test answers it.
struct HeldFetch {
    struct Request {
        QUrl url;
        std::function<void(std::optional<QByteArray>)> done;
    };
    // Answered requests stay in the list, so an index is the order of arrival and remains valid
    // for the whole test.
    QList<Request> requests;

    BuyerPhotoLoader::Fetch fetch()
    {
        // The closure keeps a pointer to this object, which must therefore outlive the loader and
        // must not be moved.
        return [this](const QUrl& url, std::function<void(std::optional<QByteArray>)> done) {
            requests.append({url, std::move(done)});
        };
    }
    void answer(int index, std::optional<QByteArray> bytes) { requests[index].done(std::move(bytes)); }
};

class BuyerProductPhotoTest : public ::testing::Test {
protected:
    // The appearance controller is shared by the whole process, so a test that chose dark would
    // otherwise pass it on to the next one.
    void TearDown() override
    {
        AppearanceController::shared().setSystemState(false, false);
        AppearanceController::shared().setChoice(AppAppearance::system);
    }

    std::unique_ptr<BuyerProductPhoto> photo(const std::optional<QString>& url)
    {
        return std::make_unique<BuyerProductPhoto>(url, QStringLiteral("Kettle"), nullptr, &loader);
    }

    // Declared before the loader because the loader is built from its fetch; members are destroyed
    // in reverse, so the loader also goes first.
    HeldFetch held;
    BuyerPhotoLoader loader{held.fetch()};
};

TEST_F(BuyerProductPhotoTest, AnAddressThatIsNotSecureShowsThePlaceholderWithoutARequest)
{
    for (const std::optional<QString>& url :
         {std::optional<QString>(), std::optional<QString>(QString()), std::optional<QString>(QStringLiteral("  ")),
          std::optional<QString>(QStringLiteral("ftp://x.example/a.png")),
          std::optional<QString>(QStringLiteral("HTTPS://x.example/a.png"))}) {
        const auto view = photo(url);
        EXPECT_FALSE(view->imageUrl().has_value());
        EXPECT_FALSE(view->showsImage());
    }
    EXPECT_TRUE(held.requests.isEmpty());
}

TEST_F(BuyerProductPhotoTest, LoadsOverHttpsAndKeepsThePlaceholderForABadImage)
{
    const auto a = photo(QStringLiteral("//cdn.example/x.png"));
    const auto b = photo(QStringLiteral("http://x.example/a.png"));
    const auto c = photo(QStringLiteral("HTTP://y.example/b.png"));
    const auto d = photo(QStringLiteral("https://z.example/c.png"));
    // Each address is a different one, so each photo makes its own request, in the order the
    // photos were created.
    ASSERT_EQ(held.requests.size(), 4);
    EXPECT_EQ(held.requests[0].url, QUrl(QStringLiteral("https://cdn.example/x.png")));
    EXPECT_EQ(held.requests[1].url, QUrl(QStringLiteral("https://x.example/a.png")));
    EXPECT_EQ(held.requests[2].url, QUrl(QStringLiteral("https://y.example/b.png")));

    // A good image with bytes after its end, one byte over the limit.
    QByteArray oversized = pngOf(Qt::red);
    // Pads the PNG with zeros to exactly kMaxImageBytes + 1: an image of n bytes gets
    // kMaxImageBytes + 1 - n more.
    oversized.append(QByteArray(BuyerPhotoLoader::kMaxImageBytes + 1 - oversized.size(), '\0'));
    held.answer(0, std::nullopt); // failed
    held.answer(1, oversized);
    held.answer(2, QByteArrayLiteral("<html>not found</html>"));
    held.answer(3, pngOf(Qt::red));
    EXPECT_FALSE(a->showsImage());
    EXPECT_FALSE(b->showsImage());
    EXPECT_FALSE(c->showsImage());
    EXPECT_TRUE(d->showsImage());
    // The same bytes at the limit are a good photo: it was the size that kept the placeholder.
    oversized.chop(1);
    EXPECT_TRUE(BuyerPhotoLoader::decode(oversized).has_value());

    // A loaded photo is kept: the same address shows at once, with no second request.
    const auto again = photo(QStringLiteral("https://z.example/c.png"));
    // This holds without any answer from the test, so the image must come from what the loader
    // kept.
    EXPECT_TRUE(again->showsImage());
    EXPECT_EQ(held.requests.size(), 4);
}

TEST_F(BuyerProductPhotoTest, AReplyForAnOldAddressOrAGonePhotoIsDropped)
{
    const auto view = photo(QStringLiteral("https://x.example/old.png"));
    view->setUrl(QStringLiteral("https://x.example/new.png"));
    // Changing the address does not withdraw the first request. Both are open, and the late red
    // reply must not appear under the new address.
    ASSERT_EQ(held.requests.size(), 2);
    held.answer(0, pngOf(Qt::red));
    EXPECT_FALSE(view->showsImage());
    held.answer(1, pngOf(Qt::blue));
    EXPECT_TRUE(view->showsImage());

    // No address at all drops the image too.
    view->setUrl(std::nullopt);
    EXPECT_FALSE(view->showsImage());

    auto gone = photo(QStringLiteral("https://x.example/gone.png"));
    // This photo's request is number 2, because clearing the address above sent none.
    gone.reset();
    held.answer(2, pngOf(Qt::green)); // must not reach the deleted photo
}

TEST_F(BuyerProductPhotoTest, WhiteInTheImageIsTheCardGroundInLightAndWhiteInDark)
{
    const auto view = photo(QStringLiteral("https://x.example/white.png"));
    held.answer(0, pngOf(Qt::white));
    ASSERT_TRUE(view->showsImage());
    // At this size (50, 50) lies inside the image and (50, 5) in the inset above it, which the
    // pixel checks below rely on.
    view->resize(100, 100);
    for (const auto& [choice, expected] : {std::pair{AppAppearance::light, OVPalette::panel().light()},
                                           std::pair{AppAppearance::dark, QColor(Qt::white)}}) {
        AppearanceController::shared().setSystemState(false, false);
        AppearanceController::shared().setChoice(choice);
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        // Starts from an empty picture, so the colours read afterwards are the ones the view
        // painted.
        image.fill(Qt::transparent);
        view->render(&image);
        // In light the white of the photo takes on the panel's light colour and blends into the
        // card; in dark it stays pure white.
        EXPECT_EQ(image.pixelColor(50, 50).rgb(), expected.rgb());
        // The inset around the image is the card ground.
        EXPECT_EQ(image.pixelColor(50, 5).rgb(), OVPalette::panel().color().rgb());
    }
}

} // namespace
