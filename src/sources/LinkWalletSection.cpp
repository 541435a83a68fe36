/*
 * Builds the wallet rows once and, on each refresh, shows the parts that fit the page's state. The
 * model picks one kind of control, and refresh turns it into which of the four prebuilt widgets is
 * visible. Clicks go to the model, and the state's changed signal brings the result back as a
 * redraw. The error line is the exception: it is made and deleted as the error comes and goes, so
 * its pointer must not be kept across refreshes.
 */
#include "sources/LinkWalletSection.h"

#include "settings/SettingsInlineStatus.h"
#include "sources/SourcesTabState.h"
#include "uikit/BareLayout.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVSettingRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kOtherComputerNoteWidth = 180;

} // namespace

LinkWalletSection::LinkWalletSection(SourcesTabState& state, LinkWalletSectionModel::Deps deps, QWidget* parent)
    : QWidget(parent)
    , m_redraw(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("orvane.sources.linkWallet"));
    m_model = new LinkWalletSectionModel(state, std::move(deps), this);
    m_layout = bareLayout(new QVBoxLayout(this), 0);

    auto* controls = new QWidget(this);
    auto* controlRow = bareLayout(new QHBoxLayout(controls), 0);
    const auto button = [controls, controlRow](const char* title) {
        auto* made = new OVButton(QString::fromUtf8(title), OVOutlineButtonStyle(true), controls);
        controlRow->addWidget(made);
        return made;
    };
    using M = LinkWalletSectionModel;
    m_disconnect = button(M::kDisconnect);
    m_showCode = button(M::kShowLinkCode);
    m_connect = button(M::kConnectLink);
    m_otherComputer = new OVLabel(QString::fromUtf8(M::kOtherComputer), OVFonts::sans(12), OVPalette::inkMuted(),
                                  controls);
    // A note, not a control: it wraps rather than squeeze the row's detail.
    m_otherComputer->setWordWrap(true);
    m_otherComputer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_otherComputer->setMaximumWidth(kOtherComputerNoteWidth);
    controlRow->addWidget(m_otherComputer);

    m_row = new QWidget(this);
    auto* rowColumn = bareLayout(new QVBoxLayout(m_row), 0);
    m_settingRow = new OVSettingRow(QString::fromUtf8(M::kTitle), QString::fromUtf8(M::kDetail), controls, m_row);
    rowColumn->addWidget(m_settingRow);
    rowColumn->addWidget(new HairlineDivider(OVPalette::rule(), m_row));
    m_layout->addWidget(m_row);

    m_warning = new QWidget(this);
    auto* warningColumn = bareLayout(new QVBoxLayout(m_warning), 0);
    warningColumn->setContentsMargins(0, 0, 0, 8);
    m_warningLine = new SettingsInlineStatus(QString::fromUtf8(M::kInterrupted), true, m_warning);
    warningColumn->addWidget(m_warningLine);
    m_removedIt = new OVButton(QString::fromUtf8(M::kRemovedIt), OVOutlineButtonStyle(true), m_warning);
    warningColumn->addWidget(m_removedIt, 0, Qt::AlignLeft);
    m_layout->addWidget(m_warning);

    connect(m_disconnect, &OVButton::clicked, this, [this] { m_model->disconnectLink(); });
    // The alert runs its own loop: not inside the click.
    connect(m_showCode, &OVButton::clicked, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The prompt is read when the queued call runs, not at the click: the connect may
                // have finished in between and emptied it, and then no alert opens.
                if (const auto& prompt = m_model->state().fields().linkWalletPrompt)
                    m_model->showLinkCode(*prompt);
            },
            Qt::QueuedConnection);
    });
    connect(m_connect, &OVButton::clicked, this, [this] { m_model->connectLink(); });
    connect(m_removedIt, &OVButton::clicked, this, [this] { m_model->clearLinkAuthorizationWarning(); });
    connect(&state, &SourcesTabState::changed, this, [this] { m_redraw.request(); });
    refresh();
}

void LinkWalletSection::refresh()
{
    const SourcesTabFields& fields = m_model->state().fields();
    using Kind = LinkRowControl::Kind;
    const LinkRowControl control = m_model->control();
    m_row->setVisible(control.kind != Kind::hidden);
    m_disconnect->setVisible(control.kind == Kind::disconnect);
    m_showCode->setVisible(control.kind == Kind::showLinkCode);
    m_connect->setVisible(control.kind == Kind::connectLink);
    // The enabled flag is used only for the Connect kind; for the others the hidden button is
    // simply left enabled.
    m_connect->setEnabled(control.kind != Kind::connectLink || control.enabled);
    m_otherComputer->setVisible(control.kind == Kind::otherComputer);
    using M = LinkWalletSectionModel;
    m_settingRow->setTexts(QString::fromUtf8(M::kTitle),
                           QString::fromUtf8(control.kind == Kind::disconnect ? M::kConnectedDetail : M::kDetail));

    // The line is remade when the error is gone, when no line exists yet, or when the text
    // differs. The same text again keeps the widget, so an unrelated change does not disturb it.
    // The order of the tests matters: the texts are compared only once both the error and the line
    // are known to exist.
    if (!fields.linkWalletError || !m_error || m_error->messageLabel()->text() != *fields.linkWalletError) {
        // Deleting null does nothing, and deleting a real line also removes it from the layout.
        delete m_error;
        m_error = nullptr;
        if (fields.linkWalletError) {
            m_error = new SettingsInlineStatus(*fields.linkWalletError, true, this);
            // Counting from the row keeps the error between it and the warning: the row is at 0,
            // so the error goes in at 1 and the warning moves to 2.
            m_layout->insertWidget(m_layout->indexOf(m_row) + 1, m_error);
            // Shown in this turn, not the layout's next one.
            m_error->setVisible(true);
        }
    }
    m_warning->setVisible(fields.linkAuthorizationUncertain);
}

} // namespace orvane
