#pragma once

#include "foundation/queue/OncePerTurn.h"
#include "sheets/CommercePurchaseSheetLayout.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVariantAnimation;
class QVBoxLayout;

namespace orvane {

class AppTimeZoneRevision;
class CommercePurchaseSheetModel;
class OVButton;
class OVSpinner;
class SheetSectionCard;

// One purchase from top to bottom: the header, the middle area by the model's load state (a spinner, the error, or
// the sections), and the action bar. Keeps nothing of its own but the scroll position; controls change in place.
class CommercePurchaseSheetView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 560;

    CommercePurchaseSheetView(AppTimeZoneRevision& timeZone, CommercePurchaseSheetModel& model,
                              QWidget* parent = nullptr);

    // Redraws from the model now; changes otherwise redraw once per event-loop turn.
    void refresh();

    // The middle area's page for the load state.
    enum class Middle { loading, failed, content, empty };
    Middle middleShown() const;
    QString failureShown() const;
    // The sections shown, in order.
    const QList<SheetSection>& sectionsShown() const { return m_sections; }
    SheetSectionCard* card(SheetSectionID section) const { return m_cards.value(section); }
    QWidget* purchaseSetupView() const { return m_setupView; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // How often the content started to scroll to the set-up view.
    int setupScrolls() const { return m_setupScrolls; }

    QAbstractButton* closeButton() const;
    QAbstractButton* dismissButton() const;
    QAbstractButton* applyButton() const;
    QAbstractButton* primaryButton() const;
    // Null while sending to the phone is not possible.
    QAbstractButton* sendToPhoneButton() const;
    const ActionBarState& actionBarShown() const { return m_bar; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRefresh();
    QWidget* makeHeader();
    QWidget* makeMiddle();
    QWidget* makeContent();
    QWidget* makeActionBar();
    void refreshSections();
    void refreshActionBar();
    void scrollToPurchaseSetup();
    void close();

    AppTimeZoneRevision& m_timeZone;
    CommercePurchaseSheetModel& m_model;
    OncePerTurn m_refreshTurn{this, [this] { refresh(); }};
    bool m_hadSetup = false;
    int m_setupScrolls = 0;
    QList<SheetSection> m_sections;
    ActionBarState m_bar;

    QPointer<QAbstractButton> m_close;
    QStackedWidget* m_middle = nullptr;
    QLabel* m_failure = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVariantAnimation* m_scrollAnimation = nullptr;
    QPointer<QWidget> m_setupView;
    QHash<SheetSectionID, SheetSectionCard*> m_cards;
    QList<QWidget*> m_contentOrder; // every section's widget, in the panel's order
    QPointer<OVButton> m_dismiss;
    QPointer<OVButton> m_sendToPhone;
    QPointer<OVButton> m_apply;
    QPointer<OVButton> m_primary;
    QPointer<OVSpinner> m_primarySpinner;
};

} // namespace orvane
