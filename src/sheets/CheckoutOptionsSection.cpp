/*
 * Keeps the checkout option controls in step with the model in both directions. A click or edit
 * goes to one of the model's setters, and the model's `changed` signal brings the result back to
 * modelChanged. That method compares the settings with the ones it saw last, queues a refresh of
 * the selection for what moved, and redraws through showModel. The last seen settings and the last
 * shown state are renewed on each signal, because the next comparison rests on them.
 */
#include "sheets/CheckoutOptionsSection.h"

#include "sheets/CommercePurchaseSheetLayout.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "sheets/SheetFont.h"
#include "sheets/SheetText.h"
#include "uikit/BareLayout.h"
#include "uikit/OVLabel.h"
#include "uikit/WrappingLabel.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kSpacing = 10;
constexpr int kNoteSize = 11;

} // namespace

CheckoutOptionsLook checkoutOptionsLook(const CommercePurchaseSheetModel& model)
{
    CheckoutOptionsLook look;
    const auto& prepared = model.prepared();
    // Without a prepared reply, or with a reply that has no link type, this is false; the order of
    // the tests keeps either optional from being read while empty.
    look.toggles = prepared && prepared->purchaseSheet.checkoutLinkType
                   && *prepared->purchaseSheet.checkoutLinkType == CommercePurchaseSheet::kLinkShopifyCartPermalink;
    look.shopPayEnabled = model.useSavedAddress();
    look.error = model.checkoutOptionError();
    return look;
}

CheckoutOptionsSection::CheckoutOptionsSection(CommercePurchaseSheetModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("checkoutOptionsSection"));
    auto* column = bareLayout(new QVBoxLayout(this), kSpacing);
    m_saved = new QCheckBox(QStringLiteral("Use my saved checkout details"));
    m_shopPay = new QCheckBox(QStringLiteral("Prefer Shop Pay at Shopify stores"));
    m_code = new QLineEdit;
    m_code->setPlaceholderText(QStringLiteral("Discount code (optional)"));
    m_error = wrappingLabel(QString(), sheetSystemFont(kNoteSize), sheetColor(SheetColor::red));
    m_footnote = wrappingLabel(QStringLiteral("Saved details and Shop Pay apply to Shopify. Discount codes also apply "
                                              "to BigCommerce. Changing an option starts a fresh checkout."),
                               sheetSystemFont(kNoteSize), sheetColor(SheetColor::secondary));
    column->addWidget(m_saved);
    column->addWidget(m_shopPay);
    column->addWidget(m_code);
    column->addWidget(m_error);
    column->addWidget(m_footnote);

    // The controls write only what the user does; the model's own changes come back through `changed`.
    connect(m_saved, &QCheckBox::clicked, this, [this](bool on) { m_model.setUseSavedAddress(on); });
    connect(m_shopPay, &QCheckBox::clicked, this, [this](bool on) { m_model.setPreferShopPay(on); });
    connect(m_code, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setDiscountCode(text); });
    connect(&model, &PurchaseBlockModel::changed, this, &CheckoutOptionsSection::modelChanged);

    // The starting point for modelChanged: settings the model already had count as seen, so the
    // first signal asks for nothing on their account.
    m_seen = {model.useSavedAddress(), model.preferShopPay(), model.discountCode()};
    m_wasShown = sectionShown();
    showModel();
}

bool CheckoutOptionsSection::sectionShown() const
{
    // Asks the sheet's layout, not this widget's own visibility, so the answer follows from the
    // model alone.
    const QList<SheetSection> sections = sheetSections(m_model);
    return std::any_of(sections.cbegin(), sections.cend(),
                       [](const SheetSection& section) { return section.id == SheetSectionID::checkoutOptions; });
}

void CheckoutOptionsSection::modelChanged()
{
    const Settings now{m_model.useSavedAddress(), m_model.preferShopPay(), m_model.discountCode()};
    const bool shown = sectionShown();
    // Coming into view calls nothing; while in view, each setting that moved asks once.
    if (shown && m_wasShown) {
        // One signal can carry several moves: if saved details and the code both differ from
        // m_seen, moved is 2 and two refreshes are queued; a signal about something else gives 0.
        const int moved = int(now.useSavedAddress != m_seen.useSavedAddress)
                          + int(now.preferShopPay != m_seen.preferShopPay)
                          + int(now.discountCode != m_seen.discountCode);
        for (int i = 0; i < moved; ++i)
            queueRefreshSelection();
    }
    // Renewed even while the section is out of view, so a change made then is not counted when the
    // section comes back.
    m_seen = now;
    m_wasShown = shown;
    showModel();
}

// The section is the context of the queued call, so Qt drops the call if the section is destroyed
// first.
void CheckoutOptionsSection::queueRefreshSelection()
{
    // Never inside the setter that reported the change.
    QMetaObject::invokeMethod(
        this, [this] { m_model.refreshSelection(); }, Qt::QueuedConnection);
}

void CheckoutOptionsSection::showModel()
{
    const CheckoutOptionsLook look = checkoutOptionsLook(m_model);
    m_saved->setVisible(look.toggles);
    m_shopPay->setVisible(look.toggles);
    // setChecked does not emit `clicked`, and setText below does not emit `textEdited`, so a
    // redraw never writes back to the model.
    m_saved->setChecked(m_model.useSavedAddress());
    m_shopPay->setChecked(m_model.preferShopPay());
    m_shopPay->setEnabled(look.shopPayEnabled);
    // Setting the same text again would move the caret to the end.
    if (m_code->text() != m_model.discountCode())
        m_code->setText(m_model.discountCode());
    m_error->setVisible(look.error.has_value());
    if (m_error->text() != look.error.value_or(QString()))
        m_error->setText(look.error.value_or(QString()));
}

} // namespace orvane
