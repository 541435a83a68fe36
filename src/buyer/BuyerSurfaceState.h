#pragma once

#include "buyer/BuyerSurfaceModel.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// Whether the chat is to be dropped as the buyer window's width changes. Narrow is a content width below the wide
// minimum; 1240 itself is wide. The answers are plain writes of `chatOpen`, never animated.
struct BuyerNarrowRule {
    bool wasNarrow = false;
    bool appeared = false;

    static bool isNarrow(qreal width);

    // On first display: true when the chat is to close.
    bool appear(qreal width);
    // On every width after that: true when the chat is to close. Only a change of the narrow flag counts, and only
    // a change to narrow closes the chat; widening never opens it.
    bool resize(qreal width);
};

// What the header shows, read from the model. The product page has the back button, the position and the chat
// pill; the picks and overview screens have the request text and, once there are picks, the screen switch.
struct BuyerHeaderState {
    enum class Variant { product, list };

    // The model's values the header reads.
    struct Input {
        QString query;
        BuyerSurfaceModel::Phase phase;
        BuyerSurfaceModel::Screen screen = BuyerSurfaceModel::Screen::forYou;
        int pickCount = 0;
        std::optional<int> selectedIndex; // in `picks`
        std::optional<QString> setAsideTitle;
        bool isSending = false;
        bool chatOpen = false;

        static Input of(const BuyerSurfaceModel& model);
    };

    Variant variant = Variant::list;
    QString backLabel;               // "← All 7 picks"
    std::optional<QString> position; // "3 of 7"; shown upper-cased
    QString chatPill;                // "Hide chat" or "Show chat"
    QString query;
    QStringList segments; // "For you", "All 7"; empty when the switch is absent
    int segment = 0;
    std::optional<QString> banner; // "Set aside the …"
    bool undoEnabled = false;

    static BuyerHeaderState make(const Input& input);
    static BuyerHeaderState of(const BuyerSurfaceModel& model) { return make(Input::of(model)); }

    bool operator==(const BuyerHeaderState&) const = default;
};

// What the main row shows: the phase content, the screen's identity (a new identity is a new view), and whether
// the chat column stands beside it.
struct BuyerStageState {
    enum class Kind { loading, failed, forYou, all, product, empty };

    Kind kind = Kind::loading;
    QString key; // the product page's pick id
    bool chatShown = false;

    static BuyerStageState of(const BuyerSurfaceModel& model);
    bool operator==(const BuyerStageState&) const = default;
};

// The edge a new product page comes in from: -1 the leading edge (for a direction below 1), else 1 the trailing.
int buyerPageEntranceEdge(int pageDirection);

// "Finding the picks for “<query>”…"
QString buyerLoadingText(const QString& query);

} // namespace orvane
