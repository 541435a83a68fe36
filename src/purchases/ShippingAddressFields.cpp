/*
 * Builds a column of line edits from one table of labels and profile members, and keeps it in step
 * with a profile held elsewhere. The table index ties the parts together: the constructor makes
 * one edit per entry, and both the lookup by label and refresh() pair entry i with edit i. Typing
 * goes out through the setter, and outside changes come in when refresh() is called.
 */
#include "purchases/ShippingAddressFields.h"

#include "uikit/BareLayout.h"
#include "uikit/OVFonts.h"
#include "uikit/PlainTextField.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace orvane {

using Profile = CommerceShippingProfile;

const QList<ShippingAddressFields::Field>& ShippingAddressFields::fields()
{
    static const QList<Field> all{
        {QStringLiteral("Email"), &Profile::email},
        {QStringLiteral("First name"), &Profile::firstName},
        {QStringLiteral("Last name"), &Profile::lastName},
        {QStringLiteral("Street address"), &Profile::address1},
        {QStringLiteral("Apartment or suite (optional)"), &Profile::address2},
        {QStringLiteral("City"), &Profile::city},
        {QStringLiteral("State or province"), &Profile::province},
        {QStringLiteral("Country"), &Profile::country},
        {QStringLiteral("Postal code"), &Profile::zip},
    };
    return all;
}

ShippingAddressFields::ShippingAddressFields(Binding profile, QWidget* parent)
    : QWidget(parent)
    , m_profile(std::move(profile))
{
    for (const Field& each : fields()) {
        auto* edit = new QLineEdit(this);
        edit->setPlaceholderText(each.label);
        edit->setAccessibleName(each.label);
        edit->setFont(OVFonts::body());
        keepWholeText(*edit);
        // textEdited fires for the user's typing but not for setText(), so refresh() does not
        // write back to the owner. The profile is fetched afresh on each edit, so the other
        // members keep their current values.
        connect(edit, &QLineEdit::textEdited, this, [this, member = each.member](const QString& text) {
            Profile edited = m_profile.get();
            edited.*member = text;
            m_profile.set(edited);
        });
        m_fields.append(edit);
    }

    // Email; first and last name; street; apartment; city and province; country and postal code.
    auto* stack = bareLayout(new QVBoxLayout(this), 6);
    // Positions in fields(): {5, 6} puts City and State or province side by side. Reordering that
    // table means changing these numbers too.
    const QList<QList<int>> lines{{0}, {1, 2}, {3}, {4}, {5, 6}, {7, 8}};
    for (const QList<int>& line : lines) {
        if (line.size() == 1) {
            stack->addWidget(m_fields.at(line.first()));
            continue;
        }
        auto* pair = new QHBoxLayout;
        for (int index : line)
            pair->addWidget(m_fields.at(index));
        stack->addLayout(pair);
    }
    refresh();
}

QLineEdit* ShippingAddressFields::field(const QString& label) const
{
    for (qsizetype i = 0; i < fields().size(); ++i) {
        if (fields().at(i).label == label)
            return m_fields.at(i);
    }
    return nullptr;
}

void ShippingAddressFields::refresh()
{
    // One copy serves the whole pass, and the text references below point into it.
    const Profile profile = m_profile.get();
    for (qsizetype i = 0; i < fields().size(); ++i) {
        const QString& text = profile.*(fields().at(i).member);
        // Setting the same text would move the cursor of the text being typed.
        if (m_fields.at(i)->text() != text)
            m_fields.at(i)->setText(text);
    }
}

} // namespace orvane
