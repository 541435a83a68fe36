/*
 * Draws the connections list from its model and carries the user's actions back to it. The model's
 * changed signal requests a rebuild, which clears the list and creates either one message line or
 * a row per matching connection. Removal makes a round trip: a row's button records the wish in
 * the model, the model's pendingRemoveChanged opens the dialog, and the dialog's end confirms or
 * dismisses the wish in the model. The search bar and the status line are built once and survive
 * the rebuilds.
 */
#include "settings/ConnectionsSection.h"

#include "foundation/time/Clock.h"
#include "settings/ConnectionRemovalDialog.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsQuietRow.h"
#include "settings/SettingsRowSpinner.h"
#include "settings/SettingsStatusLine.h"
#include "sheets/SheetBlocks.h"
#include "uikit/AvatarView.h"
#include "uikit/BareLayout.h"
#include "uikit/ElidedLabel.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSpinner.h"
#include "uikit/PlainTextField.h"
#include "uikit/RoundedFill.h"
#include "uikit/SymbolButton.h"
#include "uikit/SymbolLabel.h"
#include "uikit/WrappingLabel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr qreal kConnectionAvatar = 26;
constexpr qreal kSearchSymbol = 11;

} // namespace

// The null clock makes the other constructor fall back to the live one.
ConnectionsSection::ConnectionsSection(EngineClient& engine, QWidget* parent)
    : ConnectionsSection(ConnectionsSectionModel::Deps::live(engine), nullptr, parent)
{
}

ConnectionsSection::ConnectionsSection(ConnectionsSectionModel::Deps deps, std::shared_ptr<Clock> clock,
                                       QWidget* parent)
    : QWidget(parent)
    , m_clock(clock ? std::move(clock) : Clock::live())
    , m_model(new ConnectionsSectionModel(std::move(deps), this))
    , m_refresh(this, [this] { rebuild(); })
{
    setObjectName(QStringLiteral("orvane.settings.connections"));
    bareLayout(new QVBoxLayout(this), 0);
    m_card = new SettingsCard(QStringLiteral("On Nembry"), this);
    layout()->addWidget(m_card);

    auto* help = new QWidget;
    bareLayout(new QVBoxLayout(help), 0)->setContentsMargins(0, 10, 0, 10);
    help->layout()->addWidget(
        wrappingLabel(QString::fromUtf8(kHelpText), OVFonts::sans(12), OVPalette::inkSecondary()));
    m_card->addContent(help);
    m_card->addContent(buildSearchBar());
    m_card->addContent(new HairlineDivider(OVPalette::rule()));
    auto* list = new QWidget;
    m_list = bareLayout(new QVBoxLayout(list), 0);
    m_card->addContent(list);
    // Sits in the card outside m_list, so rebuild() neither clears it nor resets this pointer.
    m_shown.status = new SettingsStatusLine(m_model->status());
    m_card->addContent(m_shown.status);

    // Requests within one turn are gathered into a single rebuild. The delay also lets a "Remove"
    // click that changes the model finish before its row is cleared.
    connect(m_model, &ConnectionsSectionModel::changed, this, [this] { m_refresh.request(); });
    // The confirmation is a modal window: never opened from inside a click or a model change.
    connect(m_model, &ConnectionsSectionModel::pendingRemoveChanged, this, &ConnectionsSection::syncDialog,
            Qt::QueuedConnection);
    // Needs the search bar, m_list and the status line in place, so it comes last. It draws the
    // model's initial state; loading waits for the show event.
    rebuild();
}

QWidget* ConnectionsSection::buildSearchBar()
{
    // The bar with 8 below it, in one holder that shows and hides as one.
    m_searchBar = new QWidget;
    bareLayout(new QVBoxLayout(m_searchBar), 0)->setContentsMargins(0, 0, 0, 8);
    auto* bar = new RoundedFill(OVPalette::tile(), OVMetrics::radius8);
    auto* line = new QHBoxLayout(bar);
    line->setContentsMargins(8, 5, 8, 5);
    line->setSpacing(6);
    line->addWidget(new SymbolLabel(QStringLiteral("magnifyingglass"), OVPalette::inkMuted(), kSearchSymbol), 0,
                    Qt::AlignVCenter);
    m_searchField = new QLineEdit;
    makePlainTextField(*m_searchField, OVFonts::sans(13));
    m_searchField->setPlaceholderText(QString::fromUtf8(kSearchPlaceholder));
    m_searchField->setAccessibleName(QString::fromUtf8(kSearchPlaceholder));
    line->addWidget(m_searchField, 1, Qt::AlignVCenter);
    m_clear = new SymbolButton(QStringLiteral("xmark.circle.fill"), OVPalette::inkMuted(), kSearchSymbol,
                               QStringLiteral("Clear search"));
    line->addWidget(m_clear, 0, Qt::AlignVCenter);
    m_searchBar->layout()->addWidget(bar);

    // textEdited fires for user edits only, so the setText() in rebuild() does not feed back into
    // the model.
    connect(m_searchField, &QLineEdit::textEdited, m_model, &ConnectionsSectionModel::setSearch);
    connect(m_clear, &QAbstractButton::clicked, m_model, [this] {
        // Only the model is cleared here; the following rebuild empties the field and hides this
        // button. Focus goes to the field so that typing can continue.
        m_model->setSearch(QString());
        m_searchField->setFocus(Qt::OtherFocusReason);
    });
    return m_searchBar;
}

ConnectionRemovalDialog* ConnectionsSection::dialog() const
{
    return m_dialog.data();
}

void ConnectionsSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shows that come from the window system, such as restoring a minimized window, do not reload
    // the list.
    if (!event->spontaneous())
        m_model->load();
}

void ConnectionsSection::refreshNow()
{
    rebuild();
}

void ConnectionsSection::rebuild()
{
    const ConnectionsSectionModel& model = *m_model;
    // The field stays while the search matches nothing, and through a reload.
    m_searchBar->setVisible(!model.connections().isEmpty());
    // The comparison matters: setText() moves the cursor to the end and drops the selection, which
    // would disturb someone typing in the middle of the text.
    if (m_searchField->text() != model.search())
        m_searchField->setText(model.search());
    m_clear->setVisible(!model.search().isEmpty());

    clearLayout(m_list);
    // These point at widgets that were just cleared, so they are reset before anything can read
    // them through shown().
    m_shown.line = nullptr;
    m_shown.rows.clear();
    const QList<CrossTenantConnection> filtered = model.filteredConnections();
    // The order decides the message. Loading comes first and hides rows the model still holds.
    // With 12 connections and a search that matches none, the no-match line shows; with no
    // connections at all, the empty text does.
    if (model.loading())
        m_shown.line = new SettingsQuietRow(QStringLiteral("Loading…"), true);
    else if (filtered.isEmpty() && !model.connections().isEmpty())
        m_shown.line = new SettingsQuietRow(ConnectionsSectionModel::noMatchText(model.search()), false);
    else if (filtered.isEmpty())
        m_shown.line = new SettingsQuietRow(QString::fromUtf8(kEmptyText), false);
    if (m_shown.line) {
        m_list->addWidget(m_shown.line);
        return;
    }
    // The row list is still empty when the first row is made, which marks it as first: three
    // connections give two dividers.
    for (const CrossTenantConnection& connection : filtered)
        m_shown.rows.append(addRow(connection, m_shown.rows.isEmpty()));
}

ConnectionsSection::Row ConnectionsSection::addRow(const CrossTenantConnection& connection, bool first)
{
    if (!first)
        m_list->addWidget(new HairlineDivider(OVPalette::rule()));
    Row shown;
    shown.id = connection.peer_user_id;
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    line->setSpacing(10);
    const QString name = connection.displayName();
    shown.avatar = new AvatarView(name, OVPalette::contextOther(), kConnectionAvatar);
    line->addWidget(shown.avatar, 0, Qt::AlignVCenter);
    auto* texts = bareLayout(new QVBoxLayout, 2);
    shown.name = new OVLabel(name, OVFonts::sans(13, FontWeight::medium), OVPalette::ink());
    // A display name is outside text; plain format shows any markup in it as ordinary characters.
    shown.name->setTextFormat(Qt::PlainText);
    texts->addWidget(shown.name);
    // Worked out from the clock at the time of the rebuild, so the text stays as it is until the
    // next one.
    shown.subtitle = new ElidedLabel(ConnectionsSectionModel::subtitle(connection, m_clock->now()), OVFonts::sans(11),
                                     OVPalette::inkMuted(), Qt::ElideRight);
    texts->addWidget(shown.subtitle);
    line->addLayout(texts, 1);
    line->addSpacing(8);
    // Exactly one of `remove` and `spinner` is set in each row; the row being removed shows the
    // spinner.
    if (m_model->removingId() == connection.peer_user_id) {
        auto* holder = new SettingsRowSpinner;
        shown.spinner = holder->spinner();
        line->addWidget(holder, 0, Qt::AlignVCenter);
    } else {
        // Stays enabled while another removal runs.
        shown.remove = new OVButton(QStringLiteral("Remove"), OVOutlineButtonStyle(true));
        // The connection is captured by value, so the click does not depend on the model's list,
        // which may have been replaced since the row was drawn.
        connect(shown.remove, &QAbstractButton::clicked, m_model,
                [this, connection] { m_model->askToRemove(connection); });
        line->addWidget(shown.remove, 0, Qt::AlignVCenter);
    }
    m_list->addWidget(row);
    return shown;
}

void ConnectionsSection::syncDialog()
{
    // Brings the dialog in line with the model and can run repeatedly without harm. When the wish
    // has gone while the dialog is open, rejecting it leads through the finished handler below,
    // like a user's cancel.
    if (!m_model->pendingRemove()) {
        if (m_dialog)
            m_dialog->reject();
        return;
    }
    // One dialog at a time: an open one is kept, along with the reason typed in it.
    if (m_dialog)
        return;
    m_dialog = new ConnectionRemovalDialog(window());
    // Set before the connection is made, so the model's own text is not echoed back to it. The
    // dialog still checks it, as its own connection dates from its constructor.
    m_dialog->reasonField()->setText(m_model->removeReason());
    connect(m_dialog->reasonField(), &QLineEdit::textChanged, m_model, &ConnectionsSectionModel::setRemoveReason);
    // "Remove", "Cancel", Escape and the window's close all end here, once.
    connect(
        m_dialog, &QDialog::finished, this,
        [this, dialog = m_dialog](int result) {
            // Forgotten before the model is told, so a syncDialog() that follows finds no dialog
            // and can open a new one. Deletion is deferred because this runs inside the dialog's
            // own signal.
            if (m_dialog == dialog)
                m_dialog.clear();
            if (dialog)
                dialog->deleteLater();
            // The reason is not passed along, because setRemoveReason() has already received each
            // change to the field.
            if (result == QDialog::Accepted)
                m_model->confirmRemove();
            else
                m_model->dismissRemove();
        },
        Qt::SingleShotConnection);
    // Returns at once, without a nested event loop; the outcome arrives through finished.
    m_dialog->open();
}

} // namespace orvane
