/*
 * Shows an outreach record as a title, an optional line about the watch's end and a button that
 * asks the engine to stop. A changed record is redrawn at once and a time zone change through
 * `m_redraw`; both end in refresh(), which derives the texts from the held record. Pressing the
 * button changes nothing in the row itself.
 */
#include "sources/MarketplaceChatRow.h"

#include "engine/EngineClient.h"
#include "foundation/time/AppTimeZone.h"
#include "uikit/BareLayout.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"
#include "uikit/OVParagraph.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvane {

MarketplaceChatRow::MarketplaceChatRow(const OutreachRecord& record, EngineClient& engine, QWidget* parent)
    : QWidget(parent)
    , m_record(record)
    , m_engine(engine)
    , m_redraw(this, [this] { refresh(); })
{
    auto* line = bareLayout(new QHBoxLayout(this), 8);
    line->setContentsMargins(0, 6, 0, 6);
    auto* texts = bareLayout(new QVBoxLayout(), 2);
    // Starts empty, as does the label below; refresh() at the end of the constructor fills both.
    m_title = new OVParagraph(QString(), OVFonts::sans(13), OVPalette::ink(), 0, this);
    m_title->setMaximumLineCount(2);
    texts->addWidget(m_title);
    m_checking = new OVLabel(QString(), OVFonts::sans(11), OVPalette::inkSecondary(), this);
    m_checking->setTextFormat(Qt::PlainText);
    texts->addWidget(m_checking);
    line->addLayout(texts, 1);
    m_stop = new OVButton(QString::fromLatin1(kStop), OVOutlineButtonStyle(true), this);
    line->addWidget(m_stop, 0, Qt::AlignVCenter);
    // Never disabled: a second press sends the stop again.
    connect(m_stop, &QAbstractButton::clicked, this, [this] { m_engine.stopOutreach(m_record); });
    // A new zone can change the date's text while the record stays equal, so setRecord() would not
    // redraw it.
    connect(&AppTimeZoneRevision::shared(), &AppTimeZoneRevision::changed, this, [this] { m_redraw.request(); });
    refresh();
}

void MarketplaceChatRow::setRecord(const OutreachRecord& record)
{
    if (record == m_record)
        return;
    m_record = record;
    refresh();
}

std::optional<QString> MarketplaceChatRow::checkingText(const OutreachRecord& record)
{
    const std::optional<QString> until = record.watchUntilText();
    if (!until)
        return std::nullopt;
    return QString::fromLatin1(kCheckingPrefix) + *until;
}

void MarketplaceChatRow::refresh()
{
    const QString title = m_record.displayTitle();
    m_title->setText(title);
    // The title is part of the button's name so that a screen reader can tell the buttons of
    // several rows apart.
    m_stop->setAccessibleName(QString::fromLatin1(kStopAccessiblePrefix) + title);
    const std::optional<QString> checking = checkingText(m_record);
    // Without an end the old text is cleared as well as hidden.
    m_checking->setText(checking.value_or(QString()));
    m_checking->setVisible(checking.has_value());
}

} // namespace orvane
