#pragma once

// The "Checkout options" section: saved details and Shop Pay for a Shopify cart link, one discount code, the
// model's error about them and a fixed footnote. Every real change of a setting while the section is shown asks the
// model, one turn later, to start the checkout over.

#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLineEdit;

namespace orvane {

class CommercePurchaseSheetModel;
class OVLabel;

struct CheckoutOptionsLook {
    bool toggles = false; // only for a Shopify cart link, by its exact name
    bool shopPayEnabled = false;
    std::optional<QString> error;
    bool operator==(const CheckoutOptionsLook&) const = default;
};

CheckoutOptionsLook checkoutOptionsLook(const CommercePurchaseSheetModel& model);

class CheckoutOptionsSection : public QWidget {
    Q_OBJECT
public:
    explicit CheckoutOptionsSection(CommercePurchaseSheetModel& model, QWidget* parent = nullptr);

    QCheckBox* savedDetails() const { return m_saved; }
    QCheckBox* shopPay() const { return m_shopPay; }
    QLineEdit* discountCode() const { return m_code; }
    OVLabel* error() const { return m_error; }
    OVLabel* footnote() const { return m_footnote; }

private:
    struct Settings {
        bool useSavedAddress = false;
        bool preferShopPay = false;
        QString discountCode;
    };

    void modelChanged();
    void showModel();
    bool sectionShown() const;
    void queueRefreshSelection();

    CommercePurchaseSheetModel& m_model;
    QCheckBox* m_saved = nullptr;
    QCheckBox* m_shopPay = nullptr;
    QLineEdit* m_code = nullptr;
    OVLabel* m_error = nullptr;
    OVLabel* m_footnote = nullptr;
    Settings m_seen;
    bool m_wasShown = false;
};

} // namespace orvane
