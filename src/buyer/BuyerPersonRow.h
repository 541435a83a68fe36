#pragma once

#include "commerce/CommerceBuyerPickPerson.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;

namespace orvane {

class BuyerQuoteTap;
class BuyerSurfaceModel;

// Exactly "owner": someone who owns the product, as opposed to a friend who can be asked.
bool isOwner(const QString& kind);
// The ask link's label: "Ask " and the person's first name.
QString askLinkText(const QString& name);

// One person the user knows beside a product: an owner's line with where it comes from, quotable as a whole; or a
// friend's line, quotable, with a link that drafts a message asking them.
class BuyerPersonRow : public QWidget {
    Q_OBJECT
public:
    BuyerPersonRow(BuyerSurfaceModel* model, const CommerceBuyerPickPerson& person, QWidget* parent = nullptr);

    bool isOwnerForm() const { return m_owner; }
    BuyerQuoteTap* quoteTap() const { return m_tap; }
    // Null for an owner.
    QAbstractButton* askLink() const { return m_ask; }

private:
    QPointer<BuyerSurfaceModel> m_model;
    CommerceBuyerPickPerson m_person;
    bool m_owner;
    BuyerQuoteTap* m_tap = nullptr;
    QAbstractButton* m_ask = nullptr;
};

} // namespace orvane
