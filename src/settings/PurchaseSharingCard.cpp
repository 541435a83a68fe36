/*
 * Builds the card for purchase sharing and keeps its controls in step with the model. User clicks
 * go to the model, and refresh() then writes the model's state back to the switch, the checkboxes
 * and the visibility of the category block. Only clicked signals lead to a save, so the
 * setChecked() calls in refresh() cause none. Checkboxes and shown sectors are parallel lists that
 * rebuildCategories() replaces together when the available sectors differ from those shown.
 */
#include "settings/PurchaseSharingCard.h"

#include "commerce/CommerceSharingSettings.h"
#include "engine/EngineClient.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsStatusLine.h"
#include "settings/SettingsSwitch.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/ControlStates.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSettingRow.h"
#include "uikit/PaletteCheckBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

namespace orvane {

namespace {

// The four-iterator std::equal also compares lengths, so a sector added or removed at the end
// counts as a change, as does a new order.
bool sameSectors(const QList<CommerceSharingSectorInfo>& a, const QList<CommerceSharingSectorInfo>& b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const auto& x, const auto& y) {
        return x.key == y.key && x.label == y.label && x.sensitive == y.sensitive;
    });
}

// "Sensitive": small capitals-style mono text on a rounded tile.
class SensitiveTag final : public OVLabel {
public:
    explicit SensitiveTag(QWidget* parent)
        : OVLabel(QStringLiteral("Sensitive"), tagFont(), OVPalette::inkMuted(), parent)
    {
        setContentsMargins(5, 2, 5, 2);
        setObjectName(QStringLiteral("sensitiveTag"));
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(OVPalette::tile().color());
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        // Ends this painter before the base class draws the text, since a widget can have only one
        // active painter at a time.
        p.end();
        OVLabel::paintEvent(event);
    }

private:
    static QFont tagFont()
    {
        QFont font = OVFonts::mono(9, FontWeight::bold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        return font;
    }
};

// A category's row: a click on its label or tag works the checkbox, as a checkbox's own label does.
class SectorRow final : public QWidget {
public:
    QCheckBox* box = nullptr;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Releasing outside the row cancels the click, as on a button. click() emits the same
        // clicked signal as the box itself, so both ways reach the model through one connection.
        if (box && box->isEnabled() && event->button() == Qt::LeftButton
            && rect().contains(event->position().toPoint()))
            box->click();
    }
    // QWidget ignores presses by default, which would pass this one to the parent and send the
    // release there as well; accepting it keeps the release for this row.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

} // namespace

PurchaseSharingCard::PurchaseSharingCard(EngineClient& engine, QWidget* parent)
    : PurchaseSharingCard(PurchaseSharingCardModel::Deps::live(engine), parent)
{
}

PurchaseSharingCard::PurchaseSharingCard(PurchaseSharingCardModel::Deps deps, QWidget* parent)
    : QWidget(parent)
    , m_model(new PurchaseSharingCardModel(std::move(deps), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_card = new SettingsCard(QStringLiteral("Purchase sharing"), this);
    layout->addWidget(m_card);

    m_switch = new SettingsSwitch(false);
    m_switch->setAccessibleName(QStringLiteral("Share purchases with connections"));
    // Only the user's clicks save; the model's state is put back on the switch after each.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) {
        m_model->setOptedIn(on);
        // The click has already flipped the switch, and setOptedIn() returns without a signal when
        // it declines, so this refresh is what puts the switch back.
        refresh();
    });
    m_card->addContent(new OVSettingRow(
        QStringLiteral("Share purchases with connections"),
        QStringLiteral("When on, mutual connections may see items you bought and whether you liked them — never your "
                       "messages. Turn off anytime; shared items stop appearing immediately."),
        m_switch));

    m_categories = new QWidget;
    auto* categories = bareLayout(new QVBoxLayout(m_categories), 0);
    categories->addWidget(new HairlineDivider(OVPalette::rule()));
    auto* stack = new QWidget;
    m_categoryRows = new QVBoxLayout(stack);
    m_categoryRows->setContentsMargins(0, 10, 0, 10);
    m_categoryRows->setSpacing(6);
    m_categoryRows->addWidget(
        new OVLabel(QStringLiteral("Don't share these categories"), OVFonts::sans(12), OVPalette::inkSecondary()));
    categories->addWidget(stack);
    m_card->addContent(m_categories);

    m_statusLine = new SettingsStatusLine(m_model->status());
    m_card->addContent(m_statusLine);

    connect(m_model, &PurchaseSharingCardModel::changed, this, &PurchaseSharingCard::refresh);
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, [this] {
        for (QCheckBox* box : std::as_const(m_boxes))
            paintCheckBox(box);
    });
    // Nothing is loaded yet, so this leaves the switch off, disabled and dimmed and the categories
    // hidden.
    refresh();
}

void PurchaseSharingCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_model->load();
}

void PurchaseSharingCard::refresh()
{
    const auto& settings = m_model->sharingSettings();
    const bool busy = m_model->sharingBusy();
    m_switch->setChecked(settings && settings->optedIn);
    m_switch->setEnabled(settings && !busy);
    // Dimmed only while there are no settings; during a save the switch is disabled but keeps full
    // opacity.
    setDisabledOpacity(m_switch, settings ? 1.0 : kDimmedOpacity);

    const bool showCategories = settings && settings->optedIn;
    if (showCategories) {
        // Rows are kept when only the exclusions changed, so the checkbox just clicked is not
        // replaced by the refresh that follows.
        if (!sameSectors(m_shownSectors, settings->availableSectors)
            || m_boxes.size() != settings->availableSectors.size())
            rebuildCategories(settings->availableSectors);
        for (int i = 0; i < m_boxes.size(); ++i) {
            // A checked box means the sector is not shared. Box i belongs to sector i, which holds
            // because the boxes are created in the order of the stored sectors.
            m_boxes.at(i)->setChecked(settings->excludedSectors.contains(m_shownSectors.at(i).key));
            m_boxes.at(i)->setEnabled(!busy);
        }
    }
    m_categories->setVisible(showCategories);
}

void PurchaseSharingCard::rebuildCategories(const QList<CommerceSharingSectorInfo>& sectors)
{
    // Row 0 is the heading.
    while (m_categoryRows->count() > 1) {
        // The rest move up after each take, so the next row is again at index 1. takeAt() hands
        // over the item but not its widget, so each is disposed of separately, the widget later
        // because this can run inside its own checkbox's click.
        QLayoutItem* item = m_categoryRows->takeAt(1);
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_boxes.clear();
    m_tags.clear();
    m_shownSectors = sectors;
    for (const CommerceSharingSectorInfo& sector : sectors) {
        auto* row = new SectorRow;
        auto* line = bareLayout(new QHBoxLayout(row), 6);
        auto* box = new QCheckBox(row);
        row->box = box;
        paintCheckBox(box);
        box->setAccessibleName(sector.label);
        box->setObjectName(sector.key);
        // Copied for the handler, which runs long after the loop's reference is gone.
        const QString key = sector.key;
        connect(box, &QAbstractButton::clicked, this, [this, key](bool checked) {
            m_model->setExcluded(checked, key);
            refresh();
        });
        line->addWidget(box, 0, Qt::AlignVCenter);
        auto* label = new OVLabel(sector.label, OVFonts::sans(12), OVPalette::ink(), row);
        line->addWidget(label, 0, Qt::AlignVCenter);
        if (sector.sensitive) {
            auto* tag = new SensitiveTag(row);
            m_tags.append(tag);
            line->addWidget(tag, 0, Qt::AlignVCenter);
        }
        // The stretch is part of the row, so a click on the empty space after the label works the
        // box too.
        line->addStretch(1);
        m_boxes.append(box);
        m_categoryRows->addWidget(row);
    }
}

SettingsInlineStatus* PurchaseSharingCard::statusLine() const
{
    return m_statusLine->inlineStatus();
}

} // namespace orvane
