/*
 * Builds the app-choice step, the privacy step and the block shown when loading fails.
 * appChoicesStep makes the widgets and keeps those that change in m_choices; refreshAppChoicesStep
 * then copies the model's state into them, so it must not run before the step is built. Clicks go
 * the other way, straight to the model or the permissions manager. The source rows are made
 * separately: rebuildSourceRows replaces them when the list of row keys changes, and sourceRow
 * records the parts of each one for later refreshes.
 */
#include "onboarding/SetupWizardView.h"

#include "platform/gui/PermissionsManager.h"
#include "sources/SourceDescriptor.h"
#include "sources/SourceIcon.h"
#include "sources/SourceLifecycleBadge.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/HairlineDivider.h"
#include "uikit/MonoSectionLabel.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVCard.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSettingRow.h"
#include "uikit/OVStatusDot.h"
#include "uikit/OVToggle.h"
#include "uikit/PaletteCheckBox.h"
#include "uikit/SymbolLabel.h"
#include "uikit/SystemColors.h"
#include "uikit/WrappingLabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvane {

namespace {

using Row = OnboardingSourceRows::Row;

constexpr int kIconTile = 28;
// The source icon centred on the same rounded square as the step numbers.
QWidget* iconTile(SourceIcon* icon)
{
    // The empty text leaves the badge blank, so that the icon can take the place of the number.
    QWidget* tile = SetupWizardView::numberBadge(QString(), kIconTile);
    auto* layout = new QHBoxLayout(tile);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(icon, 0, Qt::AlignCenter);
    return tile;
}

QWidget* discoveryRow(const QString& symbol, const QString& text)
{
    auto* row = new QWidget;
    auto* layout = bareLayout(new QHBoxLayout(row), int(OVMetrics::space10));
    auto* icon = new SymbolLabel(symbol, OVPalette::inkMuted(), 12);
    // A fixed width makes the texts of the rows start at the same place, however wide each symbol
    // is.
    icon->setFixedWidth(16);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Lowered a point to sit on the text's first line.
    icon->setContentsMargins(0, 1, 0, 0);
    layout->addWidget(icon, 0, Qt::AlignTop);
    // The stretch of 1 gives the text the width left beside the icon, and it wraps within that.
    layout->addWidget(wrappingLabel(text, OVFonts::callout(), OVPalette::ink()), 1);
    return row;
}

} // namespace

QWidget* SetupWizardView::appChoicesStep()
{
    auto* step = new QWidget;
    auto* layout = new QVBoxLayout(step);
    layout->setContentsMargins(int(OVMetrics::space24), 0, int(OVMetrics::space24), int(OVMetrics::space8));
    layout->setSpacing(int(OVMetrics::space10));

    auto* rows = new QWidget;
    // Kept as a member because the rows are added later: the card stays empty until the first
    // refresh. Spacing is 0 since each row brings its own padding.
    m_sourceRowsLayout = bareLayout(new QVBoxLayout(rows), 0);
    m_choices.rowsCard = new OVCard(0, OVPalette::panel(), OVMetrics::radius12, rows);
    layout->addWidget(m_choices.rowsCard);

    m_choices.contactsChoice = new QWidget;
    auto* contacts = bareLayout(new QVBoxLayout(m_choices.contactsChoice), 2);
    contacts->setContentsMargins(0, int(OVMetrics::space8), 0, int(OVMetrics::space8));
    m_choices.contactsCheckbox = new QCheckBox(QStringLiteral("Match names using my contacts"));
    m_choices.contactsCheckbox->setFont(OVFonts::body());
    paintCheckBox(m_choices.contactsCheckbox);
    // The box is painted again at each change of appearance. It is also the context object, so the
    // connection ends with it.
    connect(&AppearanceController::shared(), &AppearanceController::changed, m_choices.contactsCheckbox,
            [box = m_choices.contactsCheckbox] { paintCheckBox(box); });
    // Listens to clicked and not toggled: the refresh calls setChecked, which emits toggled but
    // not clicked, so showing the model's state does not write it back.
    connect(m_choices.contactsCheckbox, &QCheckBox::clicked, m_model.get(),
            [this](bool on) { m_model->setSourceBinding(QStringLiteral("contacts"), on); });
    contacts->addWidget(m_choices.contactsCheckbox);
    // Starts empty; the refresh fills in the model's text.
    m_choices.contactsDetail = wrappingLabel(QString(), OVFonts::callout(), OVPalette::inkSecondary());
    contacts->addWidget(m_choices.contactsDetail);
    layout->addWidget(m_choices.contactsChoice);

    m_choices.skipNotice = wrappingLabel(QString(), OVFonts::callout(), OVPalette::inkSecondary());
    layout->addWidget(m_choices.skipNotice);

    auto* sectionLabel = new MonoSectionLabel(QStringLiteral("On this computer"), OVPalette::inkMuted());
    sectionLabel->setContentsMargins(0, int(OVMetrics::space10), 0, 0);
    layout->addWidget(sectionLabel);

    // Holds three alternatives side by side, the granted mark, the unavailable note and the
    // button, of which the refresh shows one.
    auto* grant = new QWidget;
    auto* grantLayout = bareLayout(new QHBoxLayout(grant), int(OVMetrics::space6));
    m_choices.notificationsGranted = new QWidget;
    auto* granted = bareLayout(new QHBoxLayout(m_choices.notificationsGranted), int(OVMetrics::space6));
    m_choices.notificationsDot = new OVStatusDot(true, 6);
    granted->addWidget(m_choices.notificationsDot, 0, Qt::AlignVCenter);
    granted->addWidget(new OVLabel(QStringLiteral("Granted"), OVFonts::callout(), SystemColors::green()));
    m_choices.grantNotifications = new OVButton(QStringLiteral("Grant"), OVOutlineButtonStyle(true));
    // Goes to the permissions manager directly, as the answer is read from there and not from the
    // wizard's draft.
    connect(m_choices.grantNotifications, &OVButton::clicked, &m_model->permissions(),
            &PermissionsManager::requestNotifications);
    // Where the notification centre refused, asking again opens nothing: the row says what is so instead.
    m_choices.notificationsUnavailable = new QWidget;
    auto* unavailable = bareLayout(new QHBoxLayout(m_choices.notificationsUnavailable), int(OVMetrics::space6));
    unavailable->addWidget(new OVStatusDot(false, 6), 0, Qt::AlignVCenter);
    unavailable->addWidget(
        new OVLabel(QStringLiteral("No notification service"), OVFonts::callout(), OVPalette::inkMuted()));
    grantLayout->addWidget(m_choices.notificationsGranted);
    grantLayout->addWidget(m_choices.notificationsUnavailable);
    grantLayout->addWidget(m_choices.grantNotifications);

    // The toggle has no say in the saved source choices: it writes its own preference at the
    // click. It uses clicked for the same reason as the contacts box.
    m_choices.openAtLogin = new OVToggle(QStringLiteral("Open at login"));
    connect(m_choices.openAtLogin, &QCheckBox::clicked, m_model.get(),
            [this](bool on) { m_model->setLaunchAtLoginPref(on); });

    auto* thisMac = new QWidget;
    auto* macRows = bareLayout(new QVBoxLayout(thisMac), 0);
    auto* notifications = new OVSettingRow(QStringLiteral("Notifications"),
                                           QStringLiteral("Agent problems, duplicate contacts, reorder alerts"), grant);
    auto* openAtLogin = new OVSettingRow(
        QStringLiteral("Open at login"),
        QStringLiteral("Keeps Nembry reading new messages after you restart your computer"), m_choices.openAtLogin);
    // The side inset of 14 is the one sourceRow uses, so texts in both cards line up. The divider
    // gets no inset and runs wider than the rows.
    notifications->setContentsMargins(int(OVMetrics::space14), 0, int(OVMetrics::space14), 0);
    openAtLogin->setContentsMargins(int(OVMetrics::space14), 0, int(OVMetrics::space14), 0);
    macRows->addWidget(notifications);
    macRows->addWidget(new HairlineDivider(OVPalette::rule()));
    macRows->addWidget(openAtLogin);
    layout->addWidget(new OVCard(0, OVPalette::panel(), OVMetrics::radius12, thisMac));
    // Takes up spare height, so the cards stay at the top in place of spreading out.
    layout->addStretch(1);
    return step;
}

QWidget* SetupWizardView::sourceRow(const Row& row)
{
    // Collects the widgets that a refresh changes. The key is kept and not the row, because each
    // refresh looks up a current row by it.
    SourceRowParts parts;
    parts.key = row.key;
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(int(OVMetrics::space14), int(OVMetrics::space12), int(OVMetrics::space14),
                               int(OVMetrics::space12));
    layout->setSpacing(int(OVMetrics::space12));

    const bool present = m_model->isRowPresent(row);
    // The last argument dims the icon of a source that is not present, the same state the refresh
    // later sets with setDimmed.
    parts.icon = new SourceIcon(row.icon, row.appBundleID, sourceTintColor(row.tint), !present);
    layout->addWidget(iconTile(parts.icon), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(int(OVMetrics::space6));
    nameLine->addWidget(new OVLabel(row.name, OVFonts::bodyMedium(), OVPalette::ink()));
    nameLine->addWidget(new SourceLifecycleBadge(row.lifecycle));
    nameLine->addStretch(1);
    texts->addLayout(nameLine);
    texts->addWidget(wrappingLabel(row.detail, OVFonts::callout(), OVPalette::inkSecondary()));
    // The stretch goes to the texts, which pushes the label and checkbox to the right edge.
    layout->addLayout(texts, 1);

    // Gmail is tested by its own key because the draft holds its choice apart from the switches. A
    // row with neither has nothing to tick and gets the Automatic label.
    const bool switchable = row.key == QLatin1String(SourceChoiceDraft::kGmailKey)
                            || SourceDescriptor::switchKeys().contains(row.key);
    if (switchable) {
        // The label is made only for a source missing when the row is built, which is why the
        // refresh checks the pointer before using it.
        if (!present) {
            parts.notFound = new OVLabel(QStringLiteral("Not found"), OVFonts::callout(), OVPalette::inkMuted());
            layout->addWidget(parts.notFound, 0, Qt::AlignVCenter);
        }
        parts.checkbox = new QCheckBox;
        // The box carries no text, so a screen reader needs this name, for example "Use Chrome and
        // Safari".
        parts.checkbox->setAccessibleName(QStringLiteral("Use ") + row.name);
        paintCheckBox(parts.checkbox);
        connect(&AppearanceController::shared(), &AppearanceController::changed, parts.checkbox,
                [box = parts.checkbox] { paintCheckBox(box); });
        // Copied because the lambda outlives the row, which is only a reference to the caller's
        // list.
        const QString key = row.key;
        connect(parts.checkbox, &QCheckBox::clicked, m_model.get(),
                [this, key](bool on) { m_model->setSourceBinding(key, on); });
        layout->addWidget(parts.checkbox, 0, Qt::AlignVCenter);
    } else {
        // The browser extension has no row here (sourceRows leaves it out): it is set up from Sources.
        parts.automatic = new OVLabel(QStringLiteral("Automatic"), OVFonts::callout(), OVPalette::inkMuted());
        layout->addWidget(parts.automatic, 0, Qt::AlignVCenter);
    }
    m_choices.rows.append(parts);
    return line;
}

void SetupWizardView::rebuildSourceRows()
{
    const QList<Row> rows = m_model->sourceRows();
    QStringList keys;
    for (const Row& row : rows)
        keys << row.key;
    // Same keys in the same order keep the present widgets; otherwise a refresh started by a
    // checkbox's click could delete that checkbox while it is still emitting. The test for no rows
    // lets the first call through.
    if (keys == m_shownRowKeys && !m_choices.rows.isEmpty())
        return;
    m_shownRowKeys = keys;
    // Cleared before the widgets are deleted, so that no recorded part is left pointing at one of
    // them.
    m_choices.rows.clear();
    // Deleting a layout item does not delete its widget, so both go. The dividers are items of
    // this layout too and are removed the same way.
    while (QLayoutItem* item = m_sourceRowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    bool first = true;
    for (const Row& row : rows) {
        // Dividers go between rows only: three rows get two.
        if (!first)
            m_sourceRowsLayout->addWidget(new HairlineDivider(OVPalette::rule()));
        first = false;
        m_sourceRowsLayout->addWidget(sourceRow(row));
    }
}

void SetupWizardView::refreshAppChoicesStep()
{
    const SetupWizardModel& model = *m_model;
    // Comes first so that the recorded parts match the model's current rows before they are
    // updated.
    rebuildSourceRows();
    const QList<Row> rows = model.sourceRows();
    for (const SourceRowParts& parts : std::as_const(m_choices.rows)) {
        // Matched by key and not by position. The rows are fetched again here, so a part whose row
        // has gone in the meantime is left as it is.
        const auto row = std::find_if(rows.cbegin(), rows.cend(), [&](const Row& r) { return r.key == parts.key; });
        if (row == rows.cend())
            continue;
        const bool present = model.isRowPresent(*row);
        parts.icon->setDimmed(!present);
        // A row whose app this computer cannot have already says so in its detail.
        if (parts.notFound)
            parts.notFound->setVisible(!present && !model.isRowAbsentHere(*row));
        if (parts.checkbox) {
            // The tick comes from the draft through the model, so a click that the model did not
            // take over is undone here.
            parts.checkbox->setChecked(model.sourceBinding(row->key));
            parts.checkbox->setEnabled(model.isRowCheckboxEnabled(*row));
        }
    }

    // Hiding the container takes the checkbox and its explanation away together.
    m_choices.contactsChoice->setVisible(model.contactsChoiceShown());
    m_choices.contactsCheckbox->setChecked(model.sourceBinding(QStringLiteral("contacts")));
    m_choices.contactsCheckbox->setEnabled(model.isContactsCheckboxEnabled());
    m_choices.contactsDetail->setText(model.contactsChoiceDetail());

    const std::optional<QString> notice = model.skipNotice();
    // Without a notice the label is hidden as well as emptied, so it takes no room in the layout.
    m_choices.skipNotice->setVisible(notice.has_value());
    m_choices.skipNotice->setText(notice.value_or(QString()));

    const bool granted = model.permissions().notificationsGranted();
    m_choices.notificationsGranted->setVisible(granted);
    // Granted wins over refused, and the button is left for the case where neither holds, so
    // exactly one of the three is visible.
    const bool refused = !granted && model.permissions().notificationsRefused();
    m_choices.notificationsUnavailable->setVisible(refused);
    m_choices.grantNotifications->setVisible(!granted && !refused);
    m_choices.openAtLogin->setChecked(model.launchAtLoginPref());
}

// Fixed text with nothing kept in m_choices, so this step needs no refresh. The inner widget holds
// the text, and the outer one gives the card the same side margins as the app-choice step.
QWidget* SetupWizardView::privacyStep()
{
    auto* stack = new QWidget;
    auto* column = bareLayout(new QVBoxLayout(stack), int(OVMetrics::space10));
    column->addWidget(new MonoSectionLabel(QStringLiteral("How discovery works"), OVPalette::inkMuted()));
    column->addWidget(discoveryRow(QStringLiteral("person.2.fill"),
                                   QStringLiteral("You and another Nembry user see each other only when each of you "
                                                  "has the other's verified contact details.")));
    column->addWidget(discoveryRow(QStringLiteral("chart.bar.fill"),
                                   QStringLiteral("A match shares how you two interact, never message content or "
                                                  "contacts. Remove anyone in Settings \u2192 People; continuing turns "
                                                  "this on.")));

    auto* step = new QWidget;
    auto* layout = new QVBoxLayout(step);
    layout->setContentsMargins(int(OVMetrics::space24), 0, int(OVMetrics::space24), int(OVMetrics::space8));
    layout->addWidget(new OVCard(OVMetrics::space14, OVPalette::panel(), OVMetrics::radius12, stack));
    // Keeps the card at its own height at the top of the step.
    layout->addStretch(1);
    return step;
}

QWidget* SetupWizardView::loadFailureBlock()
{
    auto* block = new QWidget;
    auto* layout = bareLayout(new QHBoxLayout(block), int(OVMetrics::space10));
    // The message gets the spare width, and the button is aligned to the top so it stays level
    // with the first line when the message wraps.
    layout->addWidget(errorRow(QString::fromUtf8(SetupWizardModel::kLoadFailedMessage)), 1);
    m_choices.tryAgain = new OVButton(QStringLiteral("Try again"), OVTextButtonStyle(OVPalette::inkSecondary()));
    // Starts the whole load again, both requests, even if only one of them failed.
    connect(m_choices.tryAgain, &OVButton::clicked, m_model.get(), &SetupWizardModel::loadSourceChoices);
    layout->addWidget(m_choices.tryAgain, 0, Qt::AlignTop);
    return block;
}

} // namespace orvane
