/*
 * Tests the fixed catalog of sources and what is derived from it: the list of switch keys, whether
 * a source is shown in an edition, its lifecycle there, and the address of the extension's readme.
 * The expected catalog and the edition table are written out in full, so a change to an entry, its
 * order or its editions has to be made here as well. Keys outside the catalog and cards without a
 * key are covered too, because both must stay visible.
 */
#include "sources/SourceDescriptor.h"

#include "config/Configuration.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using SourceKind = SourceDescriptor::ConnectKind;

TEST(SourceDescriptorTest, CatalogHasTheNineSourcesInOrder)
{
    struct Entry {
        const char* key;
        const char* displayName;
        const char* icon;
        SourceTint tint;
        SourceKind kind;
        // The switch that governs the source, which need not be its own key: whatsapp_calls points
        // to "whatsapp". Gmail and the Chrome extension have none.
        std::optional<QString> switchKey;
    };
    const Entry expected[] = {
        {"imessage", "iMessage", "message.fill", SourceTint::green, SourceKind::fullDiskAccess,
         QStringLiteral("imessage")},
        {"whatsapp", "WhatsApp", "bubble.left.and.bubble.right.fill", SourceTint::green, SourceKind::detectOnly,
         QStringLiteral("whatsapp")},
        {"ios_calls", "Call History", "phone.fill", SourceTint::green, SourceKind::fullDiskAccess,
         QStringLiteral("ios_calls")},
        {"whatsapp_calls", "WhatsApp Calls", "phone.bubble.left.fill", SourceTint::green, SourceKind::detectOnly,
         QStringLiteral("whatsapp")},
        {"contacts", "Contacts", "person.crop.circle.fill", SourceTint::blue, SourceKind::fullDiskAccess,
         QStringLiteral("contacts")},
        {"gmail", "Gmail", "envelope.fill", SourceTint::red, SourceKind::oauth, std::nullopt},
        {"browser", "Browser History", "safari.fill", SourceTint::blue, SourceKind::fullDiskAccess,
         QStringLiteral("browser")},
        {"tabs", "Open Tabs", "rectangle.stack.fill", SourceTint::blue, SourceKind::automation, QStringLiteral("tabs")},
        {"chrome_ext", "Chrome Extension", "globe", SourceTint::blue, SourceKind::browserExtension, std::nullopt},
    };
    const QList<SourceDescriptor>& catalog = SourceDescriptor::catalog();
    // Stops here if the sizes differ, since the loop uses one index for both lists.
    ASSERT_EQ(catalog.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < catalog.size(); ++i) {
        const SourceDescriptor& source = catalog[i];
        const Entry& e = expected[i];
        EXPECT_EQ(source.key, QString::fromUtf8(e.key));
        EXPECT_EQ(source.displayName, QString::fromUtf8(e.displayName)) << e.key;
        EXPECT_EQ(source.icon, QString::fromUtf8(e.icon)) << e.key;
        EXPECT_EQ(source.tint, e.tint) << e.key;
        EXPECT_EQ(source.connectKind, e.kind) << e.key;
        EXPECT_EQ(source.switchKey, e.switchKey) << e.key;
        // Every entry names the two stamped editions and never `all`.
        EXPECT_EQ(source.products.size(), 2u) << e.key;
        EXPECT_FALSE(source.products.contains(OrvaneProduct::all)) << e.key;
    }
    // The raw value is a string with an underscore, not the enumerator's name, so renaming the
    // enumerator must not change it.
    EXPECT_EQ(rawValue(SourceLifecycle::inDevelopment), QStringLiteral("in_development"));
}

// The list is built from the switch keys of the catalog, not from its source keys. Nine entries
// give six keys: two have no switch, and one repeats "whatsapp".
TEST(SourceDescriptorTest, SwitchKeysAreTheSixDistinctKeysInCatalogOrder)
{
    // WhatsApp Calls follows the WhatsApp switch and adds no seventh key.
    EXPECT_EQ(SourceDescriptor::switchKeys(),
              (QStringList{QStringLiteral("imessage"), QStringLiteral("whatsapp"), QStringLiteral("ios_calls"),
                           QStringLiteral("contacts"), QStringLiteral("browser"), QStringLiteral("tabs")}));
}

// What a source card shows in an edition.
const char* face(const QString& key, OrvaneProduct product)
{
    // Visibility and lifecycle are asked for separately and then compared, so each use of this
    // helper also checks that the two agree.
    const bool shown = SourceDescriptor::isShown(key, product);
    const SourceLifecycle lifecycle = SourceDescriptor::lifecycle(key, product);
    // Hidden exactly when inactive: the two answers never disagree.
    EXPECT_EQ(shown, lifecycle != SourceLifecycle::inactive) << key.toStdString();
    // Hidden is decided first, so "badge" and "shown" describe only sources that are visible in
    // the edition.
    if (!shown)
        return "hidden";
    return lifecycle == SourceLifecycle::inDevelopment ? "badge" : "shown";
}

TEST(SourceDescriptorTest, VisibilityAndBadgePerEdition)
{
    // Expected answers of face() in each edition. Gmail, for example, is shown under all, carries
    // a badge under graph and is shown again under commerce.
    struct Row {
        const char* key;
        const char* all;
        const char* graph;
        const char* commerce;
    };
    const Row rows[] = {
        {"imessage", "shown", "shown", "shown"},
        {"whatsapp", "shown", "shown", "shown"},
        {"ios_calls", "shown", "shown", "hidden"},
        {"whatsapp_calls", "shown", "shown", "hidden"},
        {"contacts", "shown", "shown", "hidden"},
        {"gmail", "shown", "badge", "shown"},
        {"browser", "shown", "hidden", "shown"},
        {"tabs", "shown", "hidden", "shown"},
        {"chrome_ext", "shown", "hidden", "badge"},
        // A source a newer server reports: shown, shipped, no badge.
        {"linkedin", "shown", "shown", "shown"},
    };
    for (const Row& r : rows) {
        const QString key = QString::fromUtf8(r.key);
        // face() returns C strings, so the comparison has to be by content; EXPECT_EQ would
        // compare pointers.
        EXPECT_STREQ(face(key, OrvaneProduct::all), r.all) << r.key;
        EXPECT_STREQ(face(key, OrvaneProduct::graph), r.graph) << r.key;
        EXPECT_STREQ(face(key, OrvaneProduct::commerce), r.commerce) << r.key;
        // The one-argument form reads the build's edition.
        EXPECT_EQ(SourceDescriptor::lifecycle(key), SourceDescriptor::lifecycle(key, currentProduct())) << r.key;
    }
    EXPECT_EQ(SourceDescriptor::lifecycle(QStringLiteral("linkedin"), OrvaneProduct::graph), SourceLifecycle::shipped);
    // A card without a key is not tied to a source, so no edition may hide it.
    for (OrvaneProduct product : {OrvaneProduct::all, OrvaneProduct::graph, OrvaneProduct::commerce})
        EXPECT_TRUE(SourceDescriptor::isShown(std::nullopt, product));
}

TEST(SourceDescriptorTest, ExtensionReadmeIsOnTheConfiguredCodeHost)
{
    const QString path = QStringLiteral("/nembry/nembry-app/blob/dev/orvane/chrome-extension/README.md");
    // A slash at the end of the configured host must not be doubled when the path is added.
    // Without a configured host, a built-in one is used.
    const std::pair<QVariant, QString> cases[] = {
        {QStringLiteral("https://git.example.org"), QStringLiteral("https://git.example.org") + path},
        {QStringLiteral("https://git.example.org/"), QStringLiteral("https://git.example.org") + path},
        {QStringLiteral(""), QStringLiteral("https://code.nembry.example") + path},
        {QVariant(), QStringLiteral("https://code.nembry.example") + path},
    };
    for (const auto& [value, expected] : cases) {
        QVariantMap info;
        // An invalid QVariant marks the case where the key is missing altogether, so it is not
        // inserted, not even as an empty entry.
        if (value.isValid())
            info.insert(QStringLiteral("OVCodeHostURL"), value);
        const AppConfiguration config(info, {}, QStringLiteral("/nonexistent"));
        EXPECT_EQ(SourceDescriptor::extensionReadmeURL(config).toString(), expected) << value.toString().toStdString();
    }
    // Called without a configuration, the method must use the shared one.
    EXPECT_EQ(SourceDescriptor::extensionReadmeURL(), SourceDescriptor::extensionReadmeURL(AppConfiguration::shared()));
}

} // namespace
} // namespace orvane
