/*
 * Builds a note field from a multi-line editor, a notice and two buttons, and a separate line that
 * confirms a flag. Each edit runs through textEdited, which cuts the text back to the limit, and
 * then through refresh, which works out the notice and the Send button from the text and the
 * limit. Return and the Send button meet in send, while Escape travels from the editor up to the
 * field, which cancels. Palette colours are looked up when drawing or setting them, so the widgets
 * listen for appearance changes.
 */
#include "flags/FlagNoteField.h"

#include "flags/FeedbackVocabularyStore.h"
#include "foundation/text/EntryRule.h"
#include "foundation/text/UnicodeText.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPaint.h"
#include "uikit/OVParagraph.h"
#include "uikit/SymbolImage.h"
#include "uikit/TextOnlyEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

namespace {
constexpr int kMaxVisibleLines = 4;
constexpr qreal kFieldFontSize = 12;
constexpr qreal kNoticeFontSize = 10;
constexpr qreal kNotedFontSize = 11;
constexpr qreal kCheckmarkSize = 9;

// The rounded field the editor sits in.
class NoteBox final : public QWidget {
public:
    explicit NoteBox(QWidget* parent)
        : QWidget(parent)
    {
        connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintShape(p, rect(), OVMetrics::radius8, OVPalette::field().color(), OVPalette::ruleStrong().color());
    }
};
} // namespace

// The text itself: plain, borderless, one to four lines tall, then scrolling.
class NoteEditor final : public TextOnlyEdit {
public:
    // The class stands outside the anonymous namespace because the header forward-declares it for
    // `m_editor`. `submit` is called unchecked and must not be empty.
    NoteEditor(std::function<void()> submit, QWidget* parent)
        : TextOnlyEdit(parent)
        , m_submit(std::move(submit))
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTabChangesFocus(true);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                &NoteEditor::fitHeight);
        fitHeight();
    }

    // Turns the line count into a pixel height. An empty note still gets one line and a six-line
    // note gets four. At a line spacing of 14.5, three lines come to 43.5, rounded up to 44 so
    // that the last one is not clipped.
    void fitHeight()
    {
        // The plain-text layout measures the document in lines.
        const int lines = std::clamp(int(std::ceil(document()->documentLayout()->documentSize().height())), 1,
                                     kMaxVisibleLines);
        const qreal lineHeight = QFontMetricsF(font()).lineSpacing();
        setFixedHeight(int(std::ceil(lines * lineHeight)) + 2 * frameWidth());
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Return with another modifier, Ctrl for one, still sends. The line break goes in at
            // the caret and replaces a selection.
            if (event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))
                insertPlainText(QStringLiteral("\n")); // a plain line break, not the editor's line separator
            else
                m_submit();
            // Accepted even when the note was not sent, so Return does not go on to a dialog's
            // default button.
            event->accept();
            return;
        }
        if (key == Qt::Key_Escape) {
            event->ignore(); // the field cancels
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

    void changeEvent(QEvent* event) override
    {
        QPlainTextEdit::changeEvent(event);
        // The field sets its font after constructing the editor, so the height taken in the
        // constructor has to be worked out again.
        if (event->type() == QEvent::FontChange)
            fitHeight();
    }

private:
    std::function<void()> m_submit;
};

// Either callback may be empty; its action then does nothing. The closing refresh needs the
// editor, the notice and Send to exist, and starts an empty note with Send disabled.
FlagNoteField::FlagNoteField(qint64 limit, const QString& prompt, const QString& cancelTitle,
                             std::function<void(const QString& note)> onSend, std::function<void()> onCancel,
                             QWidget* parent)
    : QWidget(parent)
    , m_limit(limit)
    , m_onSend(std::move(onSend))
    , m_onCancel(std::move(onCancel))
{
    using namespace OVMetrics;
    auto* column = bareLayout(new QVBoxLayout(this), int(space6));

    auto* box = new NoteBox(this);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(int(space8), int(space6), int(space8), int(space6));
    m_editor = new NoteEditor([this] { send(); }, box);
    m_editor->setFont(OVFonts::sans(kFieldFontSize));
    m_editor->setPlaceholderText(prompt);
    m_editor->setAccessibleName(QStringLiteral("What is wrong, in your own words"));
    boxLayout->addWidget(m_editor);
    column->addWidget(box);

    auto* bar = bareLayout(new QHBoxLayout(), int(space10));
    m_notice = new OVLabel(QString::number(limit) + QStringLiteral(" characters at most"),
                           OVFonts::sans(kNoticeFontSize), OVPalette::inkMuted(), this);
    m_notice->setWordWrap(true);
    // The notice takes the room the buttons leave, so a longer sentence wraps rather than squeezing them.
    bar->addWidget(m_notice, 1, Qt::AlignVCenter);
    bar->addStretch(0);
    m_cancel = new OVButton(cancelTitle, OVTextButtonStyle(OVPalette::inkMuted()), this);
    bar->addWidget(m_cancel, 0, Qt::AlignVCenter);
    m_send = new OVButton(QStringLiteral("Send"), OVOutlineButtonStyle(true), this);
    bar->addWidget(m_send, 0, Qt::AlignVCenter);
    column->addLayout(bar);

    connect(m_editor, &QPlainTextEdit::textChanged, this, &FlagNoteField::textEdited);
    connect(m_send, &QAbstractButton::clicked, this, &FlagNoteField::send);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, &FlagNoteField::refreshColors);
    refreshColors();
    refresh();
}

// Defined here because NoteEditor is complete only in this file; the header could not convert the
// pointer to its base class.
QPlainTextEdit* FlagNoteField::editor() const
{
    return m_editor;
}

// A changed limit takes the same path as an edit, so the notice names the new number even when
// nothing is cut.
void FlagNoteField::setLimit(qint64 limit)
{
    if (limit == m_limit)
        return;
    m_limit = limit;
    textEdited();
}

QString FlagNoteField::text() const
{
    return m_editor->toPlainText();
}

std::optional<QString> FlagNoteField::trimmedText() const
{
    QString note = trimmed(text());
    if (note.isEmpty())
        return std::nullopt;
    return note;
}

// Blanks at the ends count too, as the limit holds for the text as typed. With a limit of 200 this
// turns true at the 200th scalar; a one-scalar emoji counts once though it fills two UTF-16 units.
bool FlagNoteField::atLimit() const
{
    return scalarCount(text()) >= m_limit;
}

std::optional<QString> FlagNoteField::problem() const
{
    // The length is kept by cutting back as the user types; what else a note may not hold is said instead.
    const EntryRule rule{QStringLiteral("The note"), std::numeric_limits<qsizetype>::max(), true, false, false};
    return entryProblem(text(), rule);
}

void FlagNoteField::send()
{
    const auto note = trimmedText();
    // Return comes here without passing the Send button, so the button's disabled state does not
    // stop it and the same conditions are checked again.
    if (note && !problem() && m_onSend)
        m_onSend(*note);
}

void FlagNoteField::textEdited()
{
    // Removing text below emits textChanged and lands here again; the flag ends that nested call,
    // and refresh runs once on the final text.
    if (m_clamping)
        return;
    const QString current = text();
    const QString clamped = clampNote(current, m_limit);
    if (clamped != current) {
        // Cut the tail off in place: the caret stays where it was, or moves to the new end.
        m_clamping = true;
        QTextCursor cut(m_editor->document());
        // The clamped text has to be an unchanged start of the current one, since its length
        // serves as the cut position. Cursor positions count UTF-16 units as QString does: with a
        // limit of 3, four two-unit emoji are cut at position 6.
        cut.setPosition(int(clamped.size()));
        cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cut.removeSelectedText();
        m_clamping = false;
    }
    refresh();
}

// A refusal replaces the limit text and shows at any length. The notice alone does not block
// sending: a note exactly at the limit may still go.
void FlagNoteField::refresh()
{
    const std::optional<QString> refused = problem();
    m_notice->setText(refused.value_or(QString::number(m_limit) + QStringLiteral(" characters at most")));
    m_notice->setVisible(refused || atLimit());
    m_send->setEnabled(trimmedText().has_value() && !refused);
}

// The transparent base lets NoteBox show through. A palette stores fixed colours, so it has to be
// set again after an appearance change.
void FlagNoteField::refreshColors()
{
    QPalette p = m_editor->palette();
    p.setColor(QPalette::Text, OVPalette::ink().color());
    p.setColor(QPalette::PlaceholderText, OVPalette::inkMuted().color());
    p.setColor(QPalette::Base, Qt::transparent);
    m_editor->setPalette(p);
}

void FlagNoteField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_editor->setFocus(Qt::OtherFocusReason);
}

void FlagNoteField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape stops here even without a callback, so it does not go on to close a surrounding
        // dialog.
        event->accept();
        if (m_onCancel)
            m_onCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

QString notedLineText(const QString& label, const std::optional<QString>& note)
{
    if (note)
        return QStringLiteral("Noted: \u201C") + *note + QStringLiteral("\u201D");
    return QStringLiteral("Noted: ") + label;
}

FlagNotedLine::FlagNotedLine(const QString& label, const std::optional<QString>& note, QWidget* parent)
    : QWidget(parent)
{
    auto* row = bareLayout(new QHBoxLayout(this), int(OVMetrics::space4));

    const QFont font = OVFonts::sans(kNotedFontSize);
    m_symbol = new QLabel(this);
    m_symbol->setFixedSize(int(kCheckmarkSize), int(kCheckmarkSize));
    // The symbol stands on the text's first baseline.
    auto* symbolColumn = new QVBoxLayout();
    // The top margin is the ascent less the symbol's height: an ascent of 10.6 leaves 1.6, rounded
    // to 2. An ascent smaller than the symbol gives 0.
    symbolColumn->setContentsMargins(0, std::max(0, int(std::lround(QFontMetricsF(font).ascent() - kCheckmarkSize))), 0,
                                     0);
    symbolColumn->addWidget(m_symbol);
    symbolColumn->addStretch(1);
    row->addLayout(symbolColumn);

    m_text = new OVParagraph(notedLineText(label, note), font, OVPalette::inkSecondary(), 0, this);
    m_text->setMaximumLineCount(2);
    row->addWidget(m_text, 1, Qt::AlignTop);

    setAccessibleName(m_text->text());
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, &FlagNotedLine::refreshSymbol);
    refreshSymbol();
}

QString FlagNotedLine::text() const
{
    return m_text->text();
}

void FlagNotedLine::refreshSymbol()
{
    m_symbol->setPixmap(symbolPixmap(QStringLiteral("checkmark"), OVPalette::inkSecondary().color(), kCheckmarkSize,
                                     devicePixelRatioF()));
}

} // namespace orvane
