#pragma once

#include "commerce/CommerceShippingProfile.h"
#include "foundation/text/EntryRule.h"

#include <QList>
#include <QString>

namespace orvane {

// One field of a shipping profile that a store's checkout would turn down: the field and the sentence that names it
// and the fix.
struct ShippingAddressProblem {
    QString CommerceShippingProfile::*member = nullptr;
    QString sentence;

    bool operator==(const ShippingAddressProblem&) const = default;
};

// The rule of each field: its length, and, as others read every field as written, no control, direction or
// invisible characters. The apartment line and the state or province may stay empty.
const EntryRule& shippingFieldRule(QString CommerceShippingProfile::*member);

// What a checkout would find wrong with `profile`, in the form's order (e-mail, names, street, apartment, city,
// province, country, postal code): each field against its rule, then the e-mail's form, the country as a two-letter
// ISO 3166 code, the postal code against the country's pattern, and a letter or a digit (of any script) in every field
// filled in: a street of dashes or of combining marks alone is no address. Blanks at either end are the user's and do
// not count against the form. Empty when the profile can be saved.
QList<ShippingAddressProblem> shippingAddressProblems(const CommerceShippingProfile& profile);

} // namespace orvane
