#pragma once

#include "commerce/CommerceShippingProfile.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;

namespace orvane {

// The form in which the user types the shipping profile the agent checks out with. It edits a profile its owner holds,
// through a getter and a setter, and writes each keystroke at once, exactly as typed: nothing is trimmed, reformatted,
// cut or checked here (shippingAddressProblems() is the owner's check before it saves).
class ShippingAddressFields : public QWidget {
    Q_OBJECT
public:
    struct Binding {
        std::function<CommerceShippingProfile()> get;
        std::function<void(const CommerceShippingProfile&)> set;
    };

    // One field of the form: its label, shown as the placeholder, and the profile member it edits.
    struct Field {
        QString label;
        QString CommerceShippingProfile::*member;
    };
    // The nine fields in the order they stand.
    static const QList<Field>& fields();

    explicit ShippingAddressFields(Binding profile, QWidget* parent = nullptr);

    // The text field labelled `label`; null when there is none.
    QLineEdit* field(const QString& label) const;
    // Shows the bound profile again; the owner calls it when the profile changed elsewhere.
    void refresh();

private:
    Binding m_profile;
    QList<QLineEdit*> m_fields; // in the order of fields()
};

} // namespace orvane
