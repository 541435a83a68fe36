/*
 * Lays out the checkout details card and keeps it in step with its CheckoutDetailsSection. Clicks
 * and edits go to the section, which changes the page's state; the state's changed signal then
 * requests a redraw, and refresh() copies the section's current answers into the widgets. The
 * section is kept by reference and must outlive the view.
 */
#include "sources/CheckoutDetailsSectionView.h"

#include "purchases/ShippingAddressFields.h"
#include "sources/CheckoutDetailsSection.h"
#include "sources/SourcesTabState.h"
#include "uikit/BareLayout.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvane {

CheckoutDetailsSectionView::CheckoutDetailsSectionView(CheckoutDetailsSection& section, QWidget* parent)
    : QWidget(parent)
    , m_section(section)
    , m_redraw(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("orvane.sources.checkoutDetailsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(10);

    m_purpose = new OVLabel(QString::fromUtf8(kPurpose), OVFonts::sans(12), OVPalette::inkSecondary(), this);
    m_purpose->setWordWrap(true);
    column->addWidget(m_purpose);

    ShippingAddressFields::Binding profile;
    // The form reads and writes the profile through this pair, so edits land in the page's state
    // and the view keeps no copy of its own.
    profile.get = [this] { return m_section.fields().shippingProfile; };
    profile.set = [this](const CommerceShippingProfile& edited) { m_section.setProfile(edited); };
    m_form = new ShippingAddressFields(std::move(profile), this);
    column->addWidget(m_form);
    m_notice = new OVLabel(QString(), OVFonts::sans(12), OVPalette::ink(), this);
    m_notice->setObjectName(QStringLiteral("orvane.sources.checkoutDetailsNotice"));
    m_notice->setWordWrap(true);
    column->addWidget(m_notice);

    auto* buttons = bareLayout(new QHBoxLayout, 8);
    m_save = new OVButton(QStringLiteral("Save details"), OVButtonStyle::primary(true), this);
    buttons->addWidget(m_save, 0, Qt::AlignVCenter);
    m_remove = new OVButton(QStringLiteral("Remove details"), OVButtonStyle::outline(true), this);
    buttons->addWidget(m_remove, 0, Qt::AlignVCenter);
    m_retry = new OVButton(QStringLiteral("Try again"), OVButtonStyle::outline(true), this);
    buttons->addWidget(m_retry, 0, Qt::AlignVCenter);
    m_message = new OVLabel(QString(), OVFonts::sans(12), OVPalette::inkSecondary(), this);
    m_message->setWordWrap(true);
    buttons->addWidget(m_message, 1, Qt::AlignVCenter);
    column->addLayout(buttons);

    connect(m_save, &OVButton::clicked, this, [this] { m_section.saveShippingProfile(); });
    connect(m_remove, &OVButton::clicked, this, [this] { m_section.removeShippingProfile(); });
    // Forced, because the failed load already stored this account as the shown one and an unforced
    // call would return at once.
    connect(m_retry, &OVButton::clicked, this, [this] { m_section.loadShippingProfile(true); });
    // One action sets several fields in a row, so the redraw is requested rather than done per
    // change.
    connect(&m_section.state(), &SourcesTabState::changed, this, [this] { m_redraw.request(); });
    refresh();
}

void CheckoutDetailsSectionView::refresh()
{
    m_form->refresh();
    m_form->setEnabled(m_section.formEnabled());
    m_save->setEnabled(m_section.canSave());
    // Only while the form can be edited: a loading or failed form has its own message.
    const std::optional<QString> problem = m_section.formEnabled() ? m_section.detailsProblem() : std::nullopt;
    // The same sentence fills the notice and the Save tooltip; with valid details both are empty
    // and the hidden notice takes no space.
    m_notice->setText(problem.value_or(QString()));
    m_notice->setVisible(problem.has_value());
    m_save->setToolTip(problem.value_or(QString()));
    // Visibility follows the saved details and enabling follows the form, so Remove stays in view
    // but off while a save or removal runs.
    m_remove->setVisible(m_section.showsRemove());
    m_remove->setEnabled(m_section.canRemove());
    m_retry->setVisible(m_section.showsRetry());
    m_retry->setEnabled(m_section.canRetry());
    // Always in the row, so the buttons keep to the leading edge; empty shows nothing.
    m_message->setText(m_section.fields().shippingMessage);
}

} // namespace orvane
