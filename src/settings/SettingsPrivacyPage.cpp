/*
 * Builds the Privacy page: a fixed explainer, the purchase-sharing and export cards, and the card
 * that starts account deletion. The two middle cards get their dependencies through the
 * constructor; the shorter constructor supplies live ones made from the engine. Deleting is not
 * done here: the button calls m_presentDeleteSheet when one is set. Each engine change runs
 * refreshAuthentication(), which keeps that button usable only while signed in.
 */
#include "settings/SettingsPrivacyPage.h"

#include "actions/AppActions.h"
#include "engine/EngineClient.h"
#include "settings/DataExportCard.h"
#include "settings/PurchaseSharingCard.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsPageScaffold.h"
#include "uikit/AppAppearance.h"
#include "uikit/ControlStates.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSettingRow.h"
#include "uikit/SymbolImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orvane {

namespace {

struct ExplainerRow {
    const char* symbol;
    const char* title;
    const char* detail;
};

// makeExplainer() turns each entry into one row, in this order, so a new entry needs no layout
// code.
constexpr ExplainerRow kExplainerRows[] = {
    {"lock", "Encrypted in transit", "Your messages travel to Nembry over an encrypted connection."},
    {"shield.lefthalf.filled", "Sealed at rest",
     "Content is stored encrypted with a per-account key and processed transiently to build your graph and purchase "
     "history."},
    {"trash", "Deletion is total", "Deleting your account erases everything Nembry remembered."},
};

constexpr qreal kExplainerSymbolSize = 13;
// A fixed column lines up the texts of the rows whatever the width of their symbols: with the
// spacing of 12 they start at 18 + 12 = 30.
constexpr int kSymbolColumn = 18;

// A symbol that follows the appearance.
class PrivacySymbol final : public QLabel {
public:
    PrivacySymbol(const QString& symbol, QWidget* parent)
        : QLabel(parent)
        , m_symbol(symbol)
    {
        setFixedWidth(kSymbolColumn);
        setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        setContentsMargins(0, 1, 0, 0);
        // Draws the first pixmap, since the signal connected below reports later changes only.
        refresh();
        connect(&AppearanceController::shared(), &AppearanceController::changed, this, [this] { refresh(); });
    }

private:
    void refresh()
    {
        // The colour is fixed into the pixmap, so it is looked up again on each call instead of
        // being stored with the symbol name.
        setPixmap(symbolPixmap(m_symbol, OVPalette::inkSecondary().color(), kExplainerSymbolSize, devicePixelRatioF()));
    }

    QString m_symbol;
};

} // namespace

SettingsPrivacyPage::SettingsPrivacyPage(EngineClient& engine, AppActions* appDelegate, QWidget* parent)
    : SettingsPrivacyPage(engine, appDelegate, PurchaseSharingCardModel::Deps::live(engine),
                          DataExportCardModel::Deps::live(engine), parent)
{
}

SettingsPrivacyPage::SettingsPrivacyPage(EngineClient& engine, AppActions* appDelegate,
                                         PurchaseSharingCardModel::Deps sharing, DataExportCardModel::Deps exporting,
                                         QWidget* parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_appDelegate(appDelegate)
{
    setObjectName(QStringLiteral("orvane.settings.privacy"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new SettingsPageScaffold(QStringLiteral("Privacy"), this);
    layout->addWidget(m_scaffold);

    // The scaffold adds each block below the previous one, so these calls set the order on the
    // page, with deletion last.
    m_scaffold->addContent(makeExplainer());
    m_sharing = new PurchaseSharingCard(std::move(sharing));
    m_scaffold->addContent(m_sharing);
    m_export = new DataExportCard(engine, std::move(exporting));
    m_scaffold->addContent(m_export);

    auto* deletion = new SettingsCard(QStringLiteral("Delete account"));
    deletion->setObjectName(QStringLiteral("deleteAccountCard"));
    m_deleteButton = new OVButton(QStringLiteral("Delete account…"), OVOutlineButtonStyle(true));
    connect(m_deleteButton, &QAbstractButton::clicked, this, [this] {
        // The callback is tested at click time, not when connecting, so it can be set after the
        // page is built. While it is unset a click does nothing.
        if (m_presentDeleteSheet)
            m_presentDeleteSheet();
    });
    deletion->addContent(new OVSettingRow(QStringLiteral("Delete account"),
                                          QStringLiteral("Erases your account and every message, person and purchase "
                                                         "Nembry remembered. This cannot be undone."),
                                          m_deleteButton));
    m_scaffold->addContent(deletion);

    connect(&m_engine, &EngineClient::changed, this, &SettingsPrivacyPage::refreshAuthentication);
    // The signal tells of changes only, so the sign-in state at construction has to be read here.
    // m_deleteButton must exist by now.
    refreshAuthentication();
}

AppActions* SettingsPrivacyPage::appDelegate() const
{
    // The result is null when no delegate was given.
    return m_appDelegate.data();
}

QWidget* SettingsPrivacyPage::makeExplainer()
{
    auto* card = new SettingsCard(QStringLiteral("How Nembry handles your data"));
    card->setObjectName(QStringLiteral("explainerCard"));
    bool first = true;
    for (const ExplainerRow& entry : kExplainerRows) {
        // The divider goes before each row but the first, so three rows get two dividers and none
        // ends the card.
        if (!first)
            card->addContent(new HairlineDivider(OVPalette::rule()));
        first = false;
        // The row has no parent yet; addContent() gives it one through the card's layout, and the
        // labels inside belong to the row.
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 10, 0, 10);
        line->setSpacing(12);
        line->addWidget(new PrivacySymbol(QString::fromLatin1(entry.symbol), row), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(3);
        texts->addWidget(
            new OVLabel(QString::fromUtf8(entry.title), OVFonts::sans(13, FontWeight::medium), OVPalette::ink(), row));
        auto* detail = new OVLabel(QString::fromUtf8(entry.detail), OVFonts::sans(12), OVPalette::inkSecondary(), row);
        // The detail wraps within the width left beside the symbol, so a narrow window makes the
        // row taller instead of cutting the text.
        detail->setWordWrap(true);
        texts->addWidget(detail);
        // Stretch 1 hands the texts all the width that the symbol column leaves.
        line->addLayout(texts, 1);
        card->addContent(row);
    }
    return card;
}

void SettingsPrivacyPage::refreshAuthentication()
{
    const bool signedIn = m_engine.isAuthenticated();
    // Deleting needs a signed-in account. After a sign-out the engine's change signal leads here
    // and disables the button; signing in enables it again.
    m_deleteButton->setEnabled(signedIn);
    setDisabledOpacity(m_deleteButton, kDimmedOpacity);
}

} // namespace orvane
