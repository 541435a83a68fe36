#pragma once

#include "foundation/queue/OncePerTurn.h"

#include <QWidget>

namespace orvane {

class CheckoutDetailsSection;
class OVButton;
class OVLabel;
class ShippingAddressFields;

// What the "Checkout details" card holds: what the details are used for, the address form, "Save details", "Remove
// details" and "Try again", and the outcome of the last action. It draws the section's values and forwards clicks.
class CheckoutDetailsSectionView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCardLabel = "Checkout details";
    static constexpr const char* kPurpose =
        "Used only to fill checkouts you ask Nembry to complete — a Shopify checkout link, or the shopping agent on "
        "your computer or in a cloud browser — and only on the store you’re buying from.";

    explicit CheckoutDetailsSectionView(CheckoutDetailsSection& section, QWidget* parent = nullptr);

    // Redraws now; the section's changes are otherwise coalesced to one redraw per event-loop turn.
    void refresh();

    OVLabel* purposeLabel() const { return m_purpose; }
    ShippingAddressFields* form() const { return m_form; }
    OVButton* saveButton() const { return m_save; }
    OVButton* removeButton() const { return m_remove; }
    OVButton* retryButton() const { return m_retry; }
    // Empty while there is no message.
    OVLabel* messageLabel() const { return m_message; }
    // Why "Save details" is off; hidden while the details can be saved.
    OVLabel* noticeLabel() const { return m_notice; }

private:
    CheckoutDetailsSection& m_section;
    OncePerTurn m_redraw;
    OVLabel* m_purpose = nullptr;
    ShippingAddressFields* m_form = nullptr;
    OVButton* m_save = nullptr;
    OVButton* m_remove = nullptr;
    OVButton* m_retry = nullptr;
    OVLabel* m_message = nullptr;
    OVLabel* m_notice = nullptr;
};

} // namespace orvane
