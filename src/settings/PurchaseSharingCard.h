#pragma once

#include "settings/PurchaseSharingCardModel.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QVBoxLayout;

namespace orvane {

class EngineClient;
class OVLabel;
class SettingsCard;
class SettingsInlineStatus;
class SettingsStatusLine;
class SettingsSwitch;

// The Privacy page's "Purchase sharing" card: the sharing switch and, while sharing is on, the
// categories never shared. Reloads from the server each time it appears.
class PurchaseSharingCard : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kDimmedOpacity = 0.5;

    explicit PurchaseSharingCard(EngineClient& engine, QWidget* parent = nullptr);
    explicit PurchaseSharingCard(PurchaseSharingCardModel::Deps deps, QWidget* parent = nullptr);

    PurchaseSharingCardModel& model() const { return *m_model; }
    SettingsCard* card() const { return m_card; }
    SettingsSwitch* sharingSwitch() const { return m_switch; }
    // Shown only while sharing is loaded and on.
    QWidget* categories() const { return m_categories; }
    // One per available sector, in the server's order.
    const QList<QCheckBox*>& categoryBoxes() const { return m_boxes; }
    // The "Sensitive" tags, one per sensitive sector.
    const QList<OVLabel*>& sensitiveTags() const { return m_tags; }
    // None while there is no outcome line.
    SettingsInlineStatus* statusLine() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuildCategories(const QList<CommerceSharingSectorInfo>& sectors);

    PurchaseSharingCardModel* m_model;
    SettingsCard* m_card = nullptr;
    SettingsSwitch* m_switch = nullptr;
    QWidget* m_categories = nullptr;
    QVBoxLayout* m_categoryRows = nullptr;
    QList<CommerceSharingSectorInfo> m_shownSectors;
    QList<QCheckBox*> m_boxes;
    QList<OVLabel*> m_tags;
    SettingsStatusLine* m_statusLine = nullptr;
};

} // namespace orvane
