#pragma once

#include "sheets/CommercePurchaseSheetLayout.h"
#include "sheets/SheetFont.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace orvane {

class AppTimeZoneRevision;
class CommercePurchaseSheetModel;
class SymbolLabel;

// The frame of every titled section of the purchase sheet: the header row, then the content, on the control
// background with rounded corners. Its header can change in place.
class SheetSectionCard : public QWidget {
    Q_OBJECT
public:
    SheetSectionCard(const QString& symbol, const QString& title, QWidget* content, QWidget* parent = nullptr);

    void setHeader(const QString& symbol, const QString& title);
    QString symbol() const;
    // As shown: upper-cased.
    QString shownTitle() const;
    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SymbolLabel* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QPointer<QWidget> m_content;
};

// The header row of a section: its symbol and its title, upper-cased.
QWidget* sectionHeader(const QString& symbol, const QString& title);
// A section's card around `content` (none: the header only).
SheetSectionCard* sectionCard(const QString& symbol, const QString& title, QWidget* content);

// The content of one section, built once per sheet; it observes the model itself. None while a section has no
// content of its own yet: its card shows the header only.
QWidget* sectionBody(SheetSectionID section, CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone);

// One builder per section; the sections' own views fill them.
QWidget* intentSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone);
QWidget* productSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone);
QWidget* bestFitSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone);
QWidget* evidenceSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone);
QWidget* choicesSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone);
QWidget* confirmationSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone);
QWidget* checkoutOptionsSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone);
QWidget* actionSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone);
QWidget* searchSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone);
QWidget* checkoutPlanSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone);
QWidget* safetySection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone);
QWidget* nextStepSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone);

} // namespace orvane
