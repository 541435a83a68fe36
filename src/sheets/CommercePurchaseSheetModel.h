#pragma once

#include "checkout/PurchaseBlockModel.h"
#include "commerce/CommercePrepareResponse.h"
#include "engine/Suggestion.h"
#include "platform/Analytics.h"
#include "purchases/PurchaseOption.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace orvane {

// The checkout model of one purchase sheet: the purchase itself plus the options of the last applied prepare reply,
// the option on show and the network nudges already reported. GUI thread only, like its base.
class CommercePurchaseSheetModel : public PurchaseBlockModel {
    Q_OBJECT
public:
    // Where the sheet's events go; the application's capture unless a test watches what is handed to it.
    using AnalyticsCapture = std::function<void(const QString& name, const AnalyticsProperties& properties)>;

    explicit CommercePurchaseSheetModel(Suggestion suggestion, Dependencies dependencies = Dependencies::live(),
                                        QObject* parent = nullptr);

    int currentOptionIndex() const { return m_currentOptionIndex; }
    const QList<PurchaseOption>& options() const { return m_options; }
    const QSet<QString>& seenNudgeIDs() const { return m_seenNudgeIDs; }

    // Moves the option on show by `delta`, stopping at either end.
    void stepOption(int delta);
    // Shows the option at `index` and makes it the selected candidate; the next prepare asks for it.
    void selectOption(int index);
    // Reports a network-nudge option the first time it is on show.
    void noteNudgeShown(int index);
    // The first option whose id is the selected candidate.
    std::optional<int> indexOfSelectedOption() const;

    void didUpdateCheckoutOptions(const CommercePrepareResponse& reply) override;
    void willPrepare() override;

    void setAnalyticsCapture(AnalyticsCapture capture) { m_capture = std::move(capture); }

signals:
    // The pager animates on this one.
    void currentOptionIndexChanged();
    void optionsChanged();

private:
    void setCurrentOptionIndex(int index);
    void capture(const QString& name, const AnalyticsProperties& properties) const;

    int m_currentOptionIndex = 0;
    QList<PurchaseOption> m_options;
    QSet<QString> m_seenNudgeIDs;
    AnalyticsCapture m_capture;
};

} // namespace orvane
