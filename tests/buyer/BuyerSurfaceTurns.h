#pragma once

// The buyer model's harness for its turns with the agent: a model ready with the three picks of the prepare fixture,
// on a network of its own for each table row, and chat lines compared by role, text and change.

#include "commerce/CommercePrepareResponse.h"
#include "support/buyer/BuyerSurfaceHarness.h"

#include <ostream>

namespace orvane::testing {

inline const QString kRefinePath = QStringLiteral("/api/v1/commerce/intents/i1/refine");
inline const QString kPicksPath = QStringLiteral("/api/v1/commerce/intents/i1/picks");

struct Line {
    BuyerSurfaceModel::ChatMessage::Role role;
    QString text;
    QString change;
    bool operator==(const Line&) const = default;
};

inline void PrintTo(const Line& line, std::ostream* os)
{
    *os << int(line.role) << " \"" << line.text.toStdString() << "\" / \"" << line.change.toStdString() << '"';
}

class BuyerSurfaceTurnsFixture : public BuyerSurfaceFixture {
protected:
    CommercePrepareResponse withPicks = prepareFixture(QStringLiteral("with_picks"));

    // A new model on a network of its own, so each table row counts only its own calls.
    BuyerSurfaceModel& fresh()
    {
        net = std::make_unique<FakePipeline>(*client);
        blocks.clear();
        captured.clear();
        return makeSurface();
    }

    // Ready with the picks of the prepare fixture, or only with the one named.
    void ready(const std::optional<QString>& only = std::nullopt)
    {
        fresh();
        CommercePrepareResponse reply = withPicks;
        if (only)
            reply.picks = QList<CommerceBuyerPick>{pickOf(withPicks, *only)};
        preparedWith(reply);
        captured.clear();
    }

    QList<Line> linesSince(qsizetype from) const
    {
        QList<Line> out;
        for (qsizetype i = from; i < surface->chat().size(); ++i)
            out.append({surface->chat()[i].role, surface->chat()[i].text, surface->chat()[i].change});
        return out;
    }

    QStringList shownIDs() const { return pickIDs(surface->picks()); }
};

} // namespace orvane::testing
