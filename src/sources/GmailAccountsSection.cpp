/*
 * Draws the Gmail block from the account manager's list and keeps one tile per listed entry. A
 * change there asks for a redraw, and refresh does the work: it sets the block's visibility,
 * switches the header between its empty and filled forms, rebuilds the tiles if the addresses
 * differ, and hands each tile its account. Clicks go to the account manager, so their effect is
 * seen here only through its next change. The edition decides visibility and badge, so setting it
 * redraws at once.
 */
#include "sources/GmailAccountsSection.h"

#include "config/Configuration.h"
#include "sources/GmailAccountTile.h"
#include "sources/SourceDescriptor.h"
#include "sources/SourceIcon.h"
#include "sources/SourceLifecycleBadge.h"
#include "uikit/BareLayout.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

GmailAccountsSection::GmailAccountsSection(AuthManager& auth, QWidget* parent)
    : QWidget(parent)
    , m_auth(auth)
    , m_product(currentProduct())
    , m_redraw(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("orvane.sources.gmail"));
    auto* root = bareLayout(new QVBoxLayout(this), 0);
    root->addWidget(new HairlineDivider(OVPalette::rule(), this));

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(8);
    root->addWidget(body);

    auto* header = bareLayout(new QHBoxLayout, 10);
    m_icon = new SourceIcon(QString::fromLatin1(kSymbol), std::nullopt, OVPalette::inkSecondary(), true, body);
    header->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* names = bareLayout(new QVBoxLayout, 2);
    auto* nameRow = bareLayout(new QHBoxLayout, 6);
    m_name = new OVLabel(QStringLiteral("Gmail"), OVFonts::sans(13, FontWeight::medium), OVPalette::ink(), body);
    nameRow->addWidget(m_name, 0, Qt::AlignVCenter);
    m_badge = new SourceLifecycleBadge(SourceDescriptor::lifecycle(QString::fromLatin1(kSourceKey), m_product), body);
    nameRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    nameRow->addStretch(1);
    names->addLayout(nameRow);
    m_notConnected = new OVLabel(QString::fromLatin1(kNotConnected), OVFonts::sans(12), OVPalette::inkSecondary(),
                                 body);
    names->addWidget(m_notConnected);
    header->addLayout(names, 1);
    m_connect = new OVButton(QString::fromLatin1(kConnect), OVButtonStyle::primary(true), body);
    header->addWidget(m_connect, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // The accounts and the note sit under the name, past the icon.
    m_accounts = new QWidget(body);
    auto* accounts = bareLayout(new QVBoxLayout(m_accounts), 8);
    accounts->setContentsMargins(kIndent, 0, 0, 0);
    m_tileList = bareLayout(new QVBoxLayout, 8);
    accounts->addLayout(m_tileList);
    m_note = new OVLabel(QString::fromUtf8(kNote), OVFonts::sans(11), OVPalette::inkMuted(), m_accounts);
    m_note->setWordWrap(true);
    accounts->addWidget(m_note);
    column->addWidget(m_accounts);

    // std::nullopt names no account, where a tile's Reconnect passes its own address; the same
    // call serves the first account and further ones.
    connect(m_connect, &OVButton::clicked, this, [this] { m_auth.startGmailHandoff(std::nullopt); });
    connect(&m_auth, &AuthManager::changed, this, [this] { m_redraw.request(); });
    refresh();
}

// Listed accounts keep the block up even when connecting is not offered, so their switches and
// Disconnect stay in reach: one account gives true, none gives false. An edition that does not
// show Gmail hides it in both cases.
bool GmailAccountsSection::isShown(bool shownInEdition, bool connectAvailable, const QList<GmailAccountState>& accounts)
{
    return shownInEdition && (connectAvailable || !accounts.isEmpty());
}

void GmailAccountsSection::setProduct(OrvaneProduct product)
{
    m_product = product;
    refresh();
}

// Compares addresses exactly, case included, and returns null if no tile matches. The pointer
// holds only until a refresh finds other addresses, which deletes every tile.
GmailAccountTile* GmailAccountsSection::tile(const QString& email) const
{
    const auto found = std::find_if(m_tiles.cbegin(), m_tiles.cend(),
                                    [&](const GmailAccountTile* t) { return t->email() == email; });
    return found == m_tiles.cend() ? nullptr : *found;
}

void GmailAccountsSection::refresh()
{
    const QList<GmailAccountState>& accounts = m_auth.gmailAccounts();
    const bool connectAvailable = m_auth.gmailConnectAvailable();
    const QString key = QString::fromLatin1(kSourceKey);
    setVisible(isShown(SourceDescriptor::isShown(key, m_product), connectAvailable, accounts));

    const bool none = accounts.isEmpty();
    m_icon->setDimmed(none);
    m_badge->setLifecycle(SourceDescriptor::lifecycle(key, m_product));
    m_notConnected->setVisible(none);
    m_connect->setText(QString::fromLatin1(none ? kConnect : kAddAccount));
    m_connect->setButtonStyle(none ? OVButtonStyle::primary(true) : OVButtonStyle::outline(true));
    m_connect->setVisible(connectAvailable);
    m_accounts->setVisible(!none);

    // Tiles are made again only when the addresses change, so a switch being used stays where it is.
    QStringList listed;
    for (const GmailAccountState& account : accounts)
        listed << account.email;
    QStringList drawn;
    for (const GmailAccountTile* t : std::as_const(m_tiles))
        drawn << t->email();
    // Order counts here: a, b against b, a rebuilds both tiles, which keeps them in the manager's
    // order.
    if (listed != drawn) {
        // The tiles are deleted at once, so refresh must not be called directly from inside a
        // signal of a tile or its buttons. Deleting a widget also takes it out of its layout, so
        // m_tileList is empty before the new tiles go in.
        qDeleteAll(m_tiles);
        m_tiles.clear();
        for (const QString& email : std::as_const(listed)) {
            auto* made = new GmailAccountTile(m_auth, email, m_accounts);
            m_tileList->addWidget(made);
            m_tiles.append(made);
        }
    }
    // Each tile reads its account afresh by address.
    for (GmailAccountTile* t : std::as_const(m_tiles)) {
        // After the step above each tile's address is in the list, so the empty case is only a
        // fallback. If an address were listed twice, both its tiles would show the first entry.
        const auto found = std::find_if(accounts.cbegin(), accounts.cend(),
                                        [&](const GmailAccountState& a) { return a.email == t->email(); });
        t->refresh(found == accounts.cend() ? std::nullopt : std::optional(*found), connectAvailable);
    }
}

} // namespace orvane
