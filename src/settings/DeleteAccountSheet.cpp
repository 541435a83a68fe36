/*
 * Asks for a typed word, starts the account's deletion and stays open when there is something left
 * to tell. The sheet's condition sits in one SheetState value: handlers copy it, change the copy
 * and pass it to setState, which requests a refresh of the widgets. startDeletion sends the
 * request, apply receives the result, and the static applying works out the next state or says to
 * close. While deleting is set, done refuses to close the sheet. Once an outcome is shown, the
 * field is locked and "Done" takes the place of "Cancel" and "Delete everything".
 */
#include "settings/DeleteAccountSheet.h"

#include "actions/AppActions.h"
#include "config/Configuration.h"
#include "foundation/text/Trim.h"
#include "platform/LinuxWording.h"
#include "platform/gui/Workspace.h"
#include "session/JwtClaims.h"
#include "settings/DataExportCardModel.h"
#include "settings/SettingsInlineStatus.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/ControlStates.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPaint.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSpinner.h"
#include "uikit/PlainTextField.h"
#include "uikit/WrappingLabel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace orvane {

namespace {

using Actions = SettingsAccountActions;
using Outcome = Actions::DeleteAccountOutcome;
using SheetState = DeleteAccountSheetState;

constexpr int kSheetPadding = 20;
constexpr int kSheetSpacing = 14;
constexpr int kFieldRadius = 8;

// The confirmation field's ground: a rounded rectangle in the field fill with a hairline border.
class ConfirmationFieldFrame final : public QWidget {
public:
    explicit ConfirmationFieldFrame(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        // The colours are looked up at paint time, so a repaint is enough to follow a theme
        // change. qOverload picks the update() that takes no arguments.
        connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintShape(p, rect(), kFieldRadius, OVPalette::tile().color(), OVPalette::ruleStrong().color());
    }
};

QFont sheetTitleFont()
{
    QFont font = OVFonts::sans(17, FontWeight::semibold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    return font;
}

} // namespace

// The workspace is left unset here; revealRemaining then takes the current one at the moment of
// the click.
DeleteAccountSheet::Deps DeleteAccountSheet::Deps::live()
{
    Deps deps;
    deps.environmentName = [] { return envName(); };
    deps.signedInAccount = [] { return currentSessionAccount(); };
    deps.deleteAccount = [](EngineClient& engine, AppActions* delegate, bool linkRevocationUnconfirmed,
                            DeleteCompletion completion) {
        Actions::deleteAccount(engine, delegate, linkRevocationUnconfirmed, std::move(completion));
    };
    deps.disconnectLinkAndDeleteAccount = [](EngineClient& engine, AppActions* delegate,
                                             const std::optional<QString>& userID, DeleteCompletion completion) {
        Actions::disconnectLinkAndDeleteAccount(engine, delegate, userID, std::move(completion));
    };
    return deps;
}

// The match is exact, letter case included; spaces and tabs around the word are the one thing
// forgiven.
bool DeleteAccountSheet::isConfirmed(const QString& text)
{
    return trimSpacesAndTabs(text) == QLatin1String(kConfirmationWord);
}

// A plain error is not an outcome: it leaves the sheet open for another try, while any of these
// four flags ends the attempt.
bool DeleteAccountSheet::hasOutcome(const SheetState& state)
{
    return state.finishingOnServer || state.erasingOnServer || state.localCopyIncomplete
           || state.linkRevocationUnconfirmed;
}

// The words "and cleared" are dropped when files stayed behind, since the local copy message shown
// with this line says otherwise.
QString DeleteAccountSheet::finishingSentence(bool localCopyIncomplete)
{
    return (localCopyIncomplete ? QStringLiteral("The server didn't confirm in time, so this computer was signed out.")
                                : QStringLiteral("The server didn't confirm in time, so this computer was signed out "
                                                 "and cleared."))
           + QStringLiteral(" Deletion normally finishes on its own within a few minutes; if you can still sign in "
                            "later, it did not go through \u2014 try again then.");
}

QString DeleteAccountSheet::erasingSentence(bool localCopyIncomplete)
{
    return (localCopyIncomplete
                ? QStringLiteral("Your account is closed and this computer was signed out.")
                : QStringLiteral("Your account is closed and this computer was signed out and cleared."))
           + QStringLiteral(" The server is still erasing your data and normally finishes within a few minutes; if it "
                            "doesn't, signing in again with this email completes it.");
}

// Works on a copy and touches no widget. An empty return means the account closed with nothing
// left to report, so the sheet can go away.
std::optional<SheetState> DeleteAccountSheet::applying(SheetState state, const Result& result)
{
    state.deleting = false;
    if (!result) {
        // Nothing else moves, so the user can try again.
        state.errorMessage = result.error().description();
        return state;
    }
    // A clean close returns nothing; a deletion still finishing or an unconfirmed link keeps the
    // sheet open to say so.
    if (const auto* closed = std::get_if<Outcome::Closed>(&result->value)) {
        if (!closed->finishingOnServer && !closed->linkRevocationUnconfirmed)
            return std::nullopt;
        state.finishingOnServer = closed->finishingOnServer;
        state.linkRevocationUnconfirmed = closed->linkRevocationUnconfirmed;
        return state;
    }
    if (const auto* erasing = std::get_if<Outcome::ErasingOnServer>(&result->value)) {
        state.erasingOnServer = true;
        state.linkRevocationUnconfirmed = erasing->linkRevocationUnconfirmed;
        return state;
    }
    // The two alternatives above are ruled out by now; std::get throws if the variant holds
    // anything but this one.
    const auto& incomplete = std::get<Outcome::LocalCopyIncomplete>(result->value);
    const AccountLocalWipe::Result& wipe = incomplete.wipe;
    // Files kept because the account is back on this computer: the server lines would only mislead.
    const bool kept = wipe.keptForLiveAccount;
    state.localCopyIncomplete = true;
    state.localCopyMessage = Actions::localCopyMessage(incomplete.serverConfirmed, wipe);
    state.localRemaining = wipe.remaining;
    // At most one of the two server lines is set. Unconfirmed and still erasing gives the erasing
    // line alone, unconfirmed and not erasing gives the finishing line, and kept files give
    // neither.
    state.erasingOnServer = incomplete.erasingOnServer && !kept;
    state.finishingOnServer = !incomplete.serverConfirmed && !incomplete.erasingOnServer && !kept;
    // Not tied to kept: an unconfirmed link is reported even when the server lines are held back.
    state.linkRevocationUnconfirmed = incomplete.linkRevocationUnconfirmed;
    return state;
}

DeleteAccountSheet::DeleteAccountSheet(EngineClient& engine, AppActions* appDelegate, Deps deps, QWidget* parent)
    : QDialog(parent)
    , m_engine(engine)
    , m_appDelegate(appDelegate)
    , m_deps(std::move(deps))
    , m_refresh(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("orvane.settings.deleteAccountSheet"));
    setWindowTitle(QStringLiteral("Delete account"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kSheetPadding, kSheetPadding, kSheetPadding, kSheetPadding);
    layout->setSpacing(kSheetSpacing);

    m_title = new OVLabel(QStringLiteral("Delete your account?"), sheetTitleFont(), OVPalette::ink(), this);
    layout->addWidget(m_title);
    layout->addWidget(wrappingLabel(QStringLiteral("This erases your account and every message, person and purchase "
                                                   "Nembry remembered. It cannot be undone."),
                                    OVFonts::sans(13), OVPalette::inkSecondary()));

    auto* confirm = new QWidget(this);
    auto* confirmLayout = bareLayout(new QVBoxLayout(confirm), 6);
    confirmLayout->addWidget(
        new OVLabel(QStringLiteral("Type DELETE to confirm"), OVFonts::sans(12), OVPalette::inkMuted(), confirm));
    auto* frame = new ConfirmationFieldFrame(confirm);
    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(8, 5, 8, 5);
    m_field = new QLineEdit(frame);
    makePlainTextField(*m_field, OVFonts::sans(13));
    m_field->setPlaceholderText(QString::fromLatin1(kConfirmationWord));
    m_field->setAccessibleName(QStringLiteral("Type DELETE to confirm"));
    // Return has to be caught before the line edit handles it, which eventFilter does.
    m_field->installEventFilter(this);
    frameLayout->addWidget(m_field);
    confirmLayout->addWidget(frame);
    layout->addWidget(confirm);
    // Typing goes through setState like other changes, so the delete button follows the text by
    // way of refresh.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        SheetState next = m_state;
        next.confirmation = text;
        setState(std::move(next));
    });

    m_status = new QWidget(this);
    m_statusLayout = bareLayout(new QVBoxLayout(m_status), kSheetSpacing);
    // Hidden while empty, so the layout leaves no double gap between the field and the buttons.
    m_status->hide();
    layout->addWidget(m_status);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    m_progress = new QWidget(this);
    auto* progressLayout = bareLayout(new QHBoxLayout(m_progress), 8);
    progressLayout->addWidget(new OVSpinner(OVSpinner::kSmallSize, m_progress), 0, Qt::AlignVCenter);
    progressLayout->addWidget(new OVLabel(QStringLiteral("Deleting\u2026"), OVFonts::sans(12), OVPalette::inkMuted(),
                                          m_progress),
                              0, Qt::AlignVCenter);
    m_progress->hide();
    buttons->addWidget(m_progress, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    m_done = new OVButton(QStringLiteral("Done"), OVPrimaryButtonStyle(), this);
    m_cancel = new OVButton(QStringLiteral("Cancel"), OVOutlineButtonStyle(), this);
    m_delete = new OVButton(QStringLiteral("Delete everything"), OVPrimaryButtonStyle(), this);
    for (OVButton* button : {m_done, m_cancel, m_delete})
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    layout->addLayout(buttons);
    // accept and reject both end in done, so its check for a running deletion covers these buttons
    // and the close shortcut.
    connect(m_done, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_delete, &QAbstractButton::clicked, this, &DeleteAccountSheet::startDeletion);

    // A close request, like the window's close button; refused while deleting.
    auto* close = new QShortcut(QKeySequence::Close, this);
    connect(close, &QShortcut::activated, this, &QDialog::reject);

    connect(&AppearanceController::shared(), &AppearanceController::changed, this,
            &DeleteAccountSheet::applyAppearance);
    // This and refresh use the widgets made above, so they come after them. refresh is called
    // directly because no state change has asked for it yet.
    applyAppearance();
    refresh();
    m_field->setFocus();
}

// Qt may adjust fonts and styles when a widget is first shown, so the height found in the
// constructor is measured again.
void DeleteAccountSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    fitHeight();
}

DeleteAccountSheet* DeleteAccountSheet::present(EngineClient& engine, AppActions* appDelegate, QWidget* parent,
                                                Deps deps)
{
    // The sheet is parented to the top-level window, so being window-modal it blocks that whole
    // window and not just the widget passed in.
    auto* sheet = new DeleteAccountSheet(engine, appDelegate, std::move(deps), parent ? parent->window() : nullptr);
    // The sheet deletes itself on closing, so the returned pointer must not be used after that.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

void DeleteAccountSheet::submit()
{
    // Return does not pass through the delete button, so the conditions that disable or hide the
    // button are checked again here.
    if (!isConfirmed() || m_state.deleting || hasOutcome())
        return;
    startDeletion();
}

// Does not look at the typed word: the caller must have done so, as submit does and as the button
// does by being disabled until the word matches.
void DeleteAccountSheet::startDeletion()
{
    if (m_state.deleting || hasOutcome())
        return;
    SheetState next = m_state;
    // Set before the request goes out, so a second start is turned away and the sheet cannot close
    // under a running deletion. The old error goes too, so a retry begins without it.
    next.deleting = true;
    next.errorMessage.reset();
    setState(std::move(next));

    // Read before either request starts, so the id passed on is that of the account signed in when
    // deletion was asked for.
    const std::optional<QString> userID = m_deps.signedInAccount();
    // The completion can outlive the sheet, for example when the parent window is destroyed; the
    // weak pointer then makes it do nothing.
    QPointer<DeleteAccountSheet> self(this);
    DeleteCompletion completion = [self](Result result) {
        if (self)
            self->apply(result);
    };
    // In this one environment the account is deleted directly, with no link reported as
    // unconfirmed; elsewhere the call that also takes the user id is used.
    if (m_deps.environmentName() == QLatin1String(kGraphEnvironment)) {
        m_deps.deleteAccount(m_engine, m_appDelegate.data(), false, std::move(completion));
        return;
    }
    m_deps.disconnectLinkAndDeleteAccount(m_engine, m_appDelegate.data(), userID, std::move(completion));
}

void DeleteAccountSheet::apply(const Result& result)
{
    std::optional<SheetState> next = applying(m_state, result);
    if (!next) {
        // deleting must be false before accept, because done ignores a close while it is set and
        // the sheet would stay open.
        SheetState stopped = m_state;
        stopped.deleting = false;
        setState(std::move(stopped));
        accept();
        return;
    }
    setState(std::move(*next));
}

void DeleteAccountSheet::revealRemaining()
{
    if (m_state.localRemaining.isEmpty())
        return;
    const std::shared_ptr<Workspace> workspace = m_deps.workspace ? m_deps.workspace : Workspace::current();
    if (workspace->revealFiles(m_state.localRemaining) || m_revealFailed)
        return;
    m_revealFailed = true;
    rebuildStatus();
}

// findChildren also looks inside nested widgets, so the line within the local copy block is
// included.
QList<SettingsInlineStatus*> DeleteAccountSheet::statusLines() const
{
    return m_status->findChildren<SettingsInlineStatus*>();
}

// QDialog brings accept, reject and the window's close button here, so this one check holds for
// them all.
void DeleteAccountSheet::done(int result)
{
    // Nothing closes the sheet while the deletion runs.
    if (m_state.deleting)
        return;
    QDialog::done(result);
}

namespace {

bool isPlainKey(const QKeyEvent& event, std::initializer_list<int> keys)
{
    // Enter on the number pad carries KeypadModifier, so that one is allowed; Shift or Ctrl with
    // the key makes it not plain.
    const bool plain = !(event.modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier));
    return plain && std::find(keys.begin(), keys.end(), event.key()) != keys.end();
}

bool isReturnKey(const QKeyEvent& event)
{
    return isPlainKey(event, {Qt::Key_Return, Qt::Key_Enter});
}

} // namespace

// Without this the line edit would pass an unused Return on to the dialog, and keyPressEvent would
// swallow it without submitting.
bool DeleteAccountSheet::eventFilter(QObject* watched, QEvent* event)
{
    // Return in the field submits and goes no further.
    if (watched == m_field && event->type() == QEvent::KeyPress && isReturnKey(*static_cast<QKeyEvent*>(event))) {
        submit();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Return and Escape never reach QDialog, whose own handling could press a default button or close
// the sheet. Both are accepted even when they do nothing, so they don't travel on to a parent.
void DeleteAccountSheet::keyPressEvent(QKeyEvent* event)
{
    if (isReturnKey(*event)) {
        // "Done" is the default button once an outcome shows; "Delete everything" has no shortcut.
        if (hasOutcome())
            accept();
        event->accept();
        return;
    }
    if (isPlainKey(*event, {Qt::Key_Escape})) {
        // Escape is "Cancel", and only while "Cancel" can be pressed.
        if (!m_state.deleting && !hasOutcome())
            reject();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DeleteAccountSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), OVPalette::panel().color());
}

// An equal state stops here, so setting the same values again causes no refresh.
void DeleteAccountSheet::setState(SheetState state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    m_refresh.request();
}

void DeleteAccountSheet::refresh()
{
    const bool outcome = hasOutcome();
    // After a failed attempt neither condition holds, so the field opens again with the typed word
    // still in it.
    m_field->setEnabled(!m_state.deleting && !outcome);
    m_progress->setVisible(m_state.deleting);
    m_done->setVisible(outcome);
    m_cancel->setVisible(!outcome);
    m_delete->setVisible(!outcome);
    m_cancel->setEnabled(!m_state.deleting);
    const bool canDelete = isConfirmed() && !m_state.deleting;
    m_delete->setEnabled(canDelete);
    setDisabledOpacity(m_delete, kDisabledDeleteOpacity);
    // The field has just been disabled and "Cancel" hidden, so focus moves to the button that
    // remains. The check avoids setting it again on later refreshes.
    if (outcome && !m_done->hasFocus())
        m_done->setFocus();
    rebuildStatus();
}

void DeleteAccountSheet::rebuildStatus()
{
    // Only the parts the lines show decide whether they are made again.
    SheetState shown = m_state;
    // With these two cleared, a keystroke or the start of a first attempt compares equal and
    // leaves the lines in place.
    shown.confirmation.clear();
    shown.deleting = false;
    if (m_shownStatus == shown)
        return;
    m_shownStatus = shown;

    while (QLayoutItem* item = m_statusLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The old button was deleted with its block, so the pointer is dropped until a new one is
    // made.
    m_reveal = nullptr;
    const auto add = [this](const QString& text, bool isError) {
        auto* line = new SettingsInlineStatus(text, isError, m_status);
        m_statusLayout->addWidget(line);
        return line;
    };
    // The lines are independent and can appear together: an unconfirmed link during a server erase
    // gives the erasing line and then the link line.
    if (m_state.errorMessage)
        add(*m_state.errorMessage, true);
    if (m_state.finishingOnServer)
        add(finishingSentence(m_state.localCopyIncomplete), false);
    if (m_state.erasingOnServer)
        add(erasingSentence(m_state.localCopyIncomplete), false);
    if (m_state.linkRevocationUnconfirmed)
        add(QString::fromUtf8(kLinkUnconfirmed), true);
    if (m_state.localCopyIncomplete) {
        auto* block = new QWidget(m_status);
        auto* blockLayout = bareLayout(new QVBoxLayout(block), 8);
        blockLayout->addWidget(new SettingsInlineStatus(m_state.localCopyMessage, true, block));
        // With no files listed there is nothing to show in a file manager, so the message stands
        // without a button.
        if (!m_state.localRemaining.isEmpty()) {
            m_reveal = new OVButton(QString::fromUtf8(LinuxWording::kShowInFiles), OVOutlineButtonStyle(true), block);
            connect(m_reveal, &QAbstractButton::clicked, this, &DeleteAccountSheet::revealRemaining);
            blockLayout->addWidget(m_reveal, 0, Qt::AlignLeft);
            if (m_revealFailed)
                blockLayout->addWidget(new SettingsInlineStatus(
                    DataExportCardModel::noFileManagerMessage(QFileInfo(m_state.localRemaining.first()).absolutePath()),
                    true, block));
        }
        m_statusLayout->addWidget(block);
    }
    m_status->setVisible(m_statusLayout->count() > 0);
    fitHeight();
}

void DeleteAccountSheet::fitHeight()
{
    // The sheet keeps to its content as lines come and go; wrapped lines are measured at the sheet's width.
    layout()->activate();
    // A plain size hint does not measure wrapped text at this width, so the height for kWidth is
    // used whenever the layout can give one.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth) : sizeHint().height();
    resize(kWidth, height);
}

void DeleteAccountSheet::applyAppearance()
{
    // Starts from the present palette and replaces just these roles, so the others keep their
    // colours.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, OVPalette::panel().color());
    palette.setColor(QPalette::WindowText, OVPalette::ink().color());
    setPalette(palette);
    // A field that takes no more typing reads as such.
    QPalette field = m_field->palette();
    // Set for the disabled state alone, so the text dims by itself when refresh disables the
    // field.
    field.setColor(QPalette::Disabled, QPalette::Text, OVPalette::inkMuted().color());
    m_field->setPalette(field);
    update();
}

} // namespace orvane
