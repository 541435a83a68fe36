#pragma once

#include "commerce/BuyerPickDetail.h"
#include "commerce/CommerceBuyerPick.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace orvane {

class BuyerSurfaceModel;

// What the owners column shows, in order of preference: up to two themes, the pick's one-liner, or a mark that
// owners are being read or that there is nothing.
struct BuyerOwnersColumn {
    enum class Kind { themes, oneLiner, mark };

    Kind kind = Kind::mark;
    QList<BuyerOwnerTheme> themes;
    QString text; // the one-liner or the mark

    bool operator==(const BuyerOwnersColumn&) const = default;
};

// `pending`: the loaded detail says owners are still being read.
BuyerOwnersColumn ownersColumn(const CommerceBuyerPick& pick, const std::optional<BuyerPickDetail>& detail,
                               bool pending);
// Whether the row has anything to show or is waiting for owners.
bool rowShown(const CommerceBuyerPick& pick, const std::optional<BuyerPickDetail>& detail, bool pending);

// What owners say beside the people the user knows, two equal columns. Built once from the model as the page draws
// it; with nothing to show it stays hidden.
class BuyerOwnersPeopleRow : public QWidget {
    Q_OBJECT
public:
    BuyerOwnersPeopleRow(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, QWidget* parent = nullptr);

    QWidget* ownersColumnWidget() const { return m_owners; }
    QWidget* peopleColumnWidget() const { return m_people; }

private:
    QWidget* m_owners;
    QWidget* m_people;
};

} // namespace orvane
