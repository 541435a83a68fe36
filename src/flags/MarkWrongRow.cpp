/*
 * Lays out content beside a menu for marking it wrong, along with the caption, edge rule and
 * status lines for a list of such rows. Opening the menu builds its entries afresh from the row's
 * state. A chosen reason goes straight to the flag callback; choosing to type opens a
 * FlagNoteField under the content, and its note is reported with the `other` reason. That field
 * exists only while the row is typing and the vocabulary gives a note limit, so changes to either
 * run through syncNoteField.
 */
#include "flags/MarkWrongRow.h"

#include "flags/FeedbackVocabularyStore.h"
#include "flags/FlagNoteField.h"
#include "flags/FlagStore.h"
#include "foundation/text/UnicodeText.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/OVFonts.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"
#include "uikit/WrappingLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {
constexpr int kColumnWidth = OVMetrics::markWrongColumnWidth;
constexpr int kGutter = OVMetrics::markWrongGutter;
// The menu sits a little left of the caption's text, where its label's own inset brings it in line.
constexpr int kMenuInset = kGutter - 3;
constexpr qreal kMenuFontSize = 11;
constexpr qreal kCaptionFontSize = 11;

// A single ampersand in a menu title marks the next letter as a shortcut and is not drawn, so Q&A
// becomes Q&&A, which shows as Q&A.
QString menuTitle(const QString& text)
{
    // Labels are shown verbatim: no mnemonics, no direction controls.
    return withoutDirectionControls(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}
} // namespace

// The 1-wide rule along the mark-wrong column's leading edge, over the whole list.
class EdgeRule final : public QWidget {
    Q_OBJECT
public:
    // No layout places the rule, so it watches the list to keep its geometry. The explicit show
    // matters when the list is already on screen, since a child added then starts out hidden.
    explicit EdgeRule(QWidget* list)
        : QWidget(list)
    {
        setObjectName(QStringLiteral("markWrongEdgeRule"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        list->installEventFilter(this);
        connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
        follow();
        raise();
        show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
            follow();
        if (watched == parent() && event->type() == QEvent::ChildAdded)
            raise(); // rows added later stay beneath the rule
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), OVPalette::rule().color());
    }

private:
    void follow()
    {
        const QWidget* list = parentWidget();
        setGeometry(list->width() - kColumnWidth, 0, 1, list->height());
    }
};

namespace {
// Assistive technology skips the rule: it is decoration.
class HiddenAccessible final : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::NoRole)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
};

// The caption reads as a header.
class CaptionAccessible final : public QAccessibleWidget {
public:
    explicit CaptionAccessible(QLabel* caption)
        : QAccessibleWidget(caption, QAccessible::Heading)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // The plain widget interface does not take its name from a label's text, so the text is
        // read here on each request.
        if (t == QAccessible::Name)
            return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// Qt asks with the class names up the object's inheritance chain. Matching the full meta-object
// name is what makes the casts valid; null leaves other classes to the remaining factories.
QAccessibleInterface* markWrongAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String(EdgeRule::staticMetaObject.className()))
        return new HiddenAccessible(static_cast<QWidget*>(object));
    if (className == QLatin1String(MarkWrongCaption::staticMetaObject.className()))
        return new CaptionAccessible(static_cast<QLabel*>(object));
    return nullptr;
}

// The static makes the installation happen once, however many captions and rules are created.
// Callers run it before their widget can be asked for an interface, because Qt keeps the one it
// first finds for an object.
void installAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(&markWrongAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}
} // namespace

// Ordinary reasons keep their given order and `other` comes last wherever it stood. With reasons
// 1, 9, 2, `other` 9 and 2 spent, no note limit gives 1, 2 disabled, 9. A limit gives 1, 2
// disabled, a divider and the typed entry, which stays enabled even when 9 is spent. If `reasons`
// lacks `other`, neither form appears.
MarkWrongMenu menuEntries(const QList<int>& reasons, int other, const std::function<QString(int)>& labels,
                          const QSet<int>& spent, bool disabled, std::optional<qint64> noteLimit)
{
    using Kind = MarkWrongMenuEntry::Kind;
    MarkWrongMenu menu;
    menu.opens = !disabled;
    for (int reason : reasons) {
        if (reason != other)
            menu.entries.append({Kind::reason, reason, labels(reason), !spent.contains(reason)});
    }
    if (reasons.contains(other)) {
        if (noteLimit) {
            menu.entries.append({Kind::divider, other, QString(), true});
            menu.entries.append({Kind::typeYourOwn, other, QStringLiteral("Type your own\u2026"), true});
        } else {
            menu.entries.append({Kind::reason, other, labels(other), !spent.contains(other)});
        }
    }
    return menu;
}

MarkWrongRow::MarkWrongRow(const QList<int>& reasons, int other, Labels label, const QSet<int>& spent, bool disabled,
                           OnFlag onFlag, const QList<QWidget*>& content, FeedbackVocabularyStore* vocabulary,
                           QWidget* parent)
    : QWidget(parent)
    , m_reasons(reasons)
    , m_other(other)
    , m_label(std::move(label))
    , m_spent(spent)
    , m_disabled(disabled)
    , m_onFlag(std::move(onFlag))
    , m_vocabulary(vocabulary ? vocabulary : &FeedbackVocabularyStore::shared())
{
    using namespace OVMetrics;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, int(space4), 0, int(space4));
    row->setSpacing(0);

    m_contentColumn = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_contentColumn);
    m_contentLayout->setContentsMargins(0, 0, kGutter, 0);
    m_contentLayout->setSpacing(int(space4));
    // Adding a widget to the layout makes the content column its parent, so the row owns the
    // content from here on.
    for (QWidget* item : content)
        m_contentLayout->addWidget(item);
    // Both columns align to the top, so the menu button stays put when the note field makes the
    // content taller.
    row->addWidget(m_contentColumn, 1, Qt::AlignTop);

    auto* menuColumn = new QWidget(this);
    menuColumn->setFixedWidth(kColumnWidth);
    auto* menuLayout = new QHBoxLayout(menuColumn);
    menuLayout->setContentsMargins(kMenuInset, 0, 0, 0);
    menuLayout->setSpacing(0);
    m_button = new QToolButton(menuColumn);
    m_button->setText(QStringLiteral("Wrong?"));
    m_button->setFont(OVFonts::sans(kMenuFontSize));
    m_button->setAutoRaise(true);
    m_button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_button->setPopupMode(QToolButton::InstantPopup);
    m_button->setToolTip(QStringLiteral("Mark this as wrong"));
    m_button->setAccessibleName(QStringLiteral("Mark as wrong"));
    m_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_menu = new QMenu(m_button);
    m_button->setMenu(m_menu);
    menuLayout->addWidget(m_button, 0, Qt::AlignLeft | Qt::AlignTop);
    menuLayout->addStretch(1);
    row->addWidget(menuColumn, 0, Qt::AlignTop);

    m_button->setEnabled(!m_disabled);
    // The entries follow the row's state at the moment the menu opens.
    connect(m_menu, &QMenu::aboutToShow, this, &MarkWrongRow::rebuildMenu);
    if (m_vocabulary)
        connect(m_vocabulary, &FeedbackVocabularyStore::changed, this, &MarkWrongRow::syncNoteField);
}

// The menu reads the reasons the next time it opens, so nothing is rebuilt here.
void MarkWrongRow::setReasons(const QList<int>& reasons)
{
    m_reasons = reasons;
}

void MarkWrongRow::setMenuDisabled(bool disabled)
{
    m_disabled = disabled;
    m_button->setEnabled(!disabled);
}

MarkWrongMenu MarkWrongRow::menu() const
{
    return menuEntries(m_reasons, m_other, m_label, m_spent, m_disabled,
                       m_vocabulary ? m_vocabulary->noteLimit() : std::nullopt);
}

void MarkWrongRow::rebuildMenu()
{
    // Clearing deletes the old actions with their connections, so opening again does not pile them
    // up.
    m_menu->clear();
    for (const MarkWrongMenuEntry& entry : menu().entries) {
        if (entry.kind == MarkWrongMenuEntry::Kind::divider) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(menuTitle(entry.title));
        action->setEnabled(entry.enabled);
        // The handler holds its own copy of the entry, as the list it came from is gone once this
        // method returns.
        connect(action, &QAction::triggered, this, [this, entry] { choose(entry); });
    }
}

void MarkWrongRow::choose(const MarkWrongMenuEntry& entry)
{
    switch (entry.kind) {
    case MarkWrongMenuEntry::Kind::reason:
        if (m_onFlag)
            m_onFlag(entry.reason, std::nullopt);
        break;
    case MarkWrongMenuEntry::Kind::typeYourOwn:
        setTyping(true);
        break;
    case MarkWrongMenuEntry::Kind::divider:
        break;
    }
}

void MarkWrongRow::setTyping(bool typing)
{
    m_typing = typing;
    syncNoteField();
}

// Brings the field into line with the current state. An open field takes the new limit and keeps
// the text that fits, a missing one is built, and one that should be closed is taken down.
// `m_typing` outlives a lost limit, so a limit that returns opens a new, empty field.
void MarkWrongRow::syncNoteField()
{
    const std::optional<qint64> limit = m_vocabulary ? m_vocabulary->noteLimit() : std::nullopt;
    const bool open = m_typing && limit.has_value();
    if (open && m_noteField) {
        m_noteField->setLimit(*limit);
        return;
    }
    if (open) {
        m_noteField = new FlagNoteField(
            *limit, QStringLiteral("What's wrong? Say it in your own words"), QStringLiteral("Cancel"),
            [this](const QString& note) {
                // The field is gone before the owner hears of the flag.
                setTyping(false);
                // `note` is still valid after the closing: it refers to a local in
                // FlagNoteField::send, and the field itself is deleted later, from the event loop.
                if (m_onFlag)
                    m_onFlag(m_other, note);
            },
            [this] { setTyping(false); }, m_contentColumn);
        m_noteField->setContentsMargins(0, int(OVMetrics::space4), 0, 0);
        m_contentLayout->addWidget(m_noteField);
        m_noteField->show();
        return;
    }
    if (m_noteField) {
        // Closed from inside its own button handler: hidden now, deleted once that handler has returned.
        FlagNoteField* field = m_noteField;
        // Cleared at once, so reopening before the deletion builds a new field rather than reusing
        // one that is about to go.
        m_noteField = nullptr;
        m_contentLayout->removeWidget(field);
        field->hide();
        field->deleteLater();
    }
}

MarkWrongCaption::MarkWrongCaption(QWidget* parent)
    : OVLabel(QStringLiteral("Mark if wrong"), OVFonts::sans(kCaptionFontSize, FontWeight::medium),
              OVPalette::inkSecondary(), parent)
{
    installAccessibleFactory();
    setWordWrap(false);
    setFixedWidth(kColumnWidth);
    setContentsMargins(kGutter, 0, 0, 0);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

MarkWrongHeading::MarkWrongHeading(QWidget* parent)
    : QWidget(parent)
{
    auto* line = bareLayout(new QHBoxLayout(this), 0);
    line->addStretch(1);
    m_caption = new MarkWrongCaption(this);
    line->addWidget(m_caption, 0, Qt::AlignVCenter);
}

// Keeps at most one rule per list: an existing one is returned, and hiding when there is none has
// no effect. Only direct children are searched, so the rule of a nested list is left alone. The
// list owns the rule, and a returned pointer dangles after a call that hides it.
QWidget* flaggableEdgeRule(QWidget* list, bool shown)
{
    installAccessibleFactory();
    auto* rule = list->findChild<EdgeRule*>(QString(), Qt::FindDirectChildrenOnly);
    if (!shown) {
        delete rule;
        return nullptr;
    }
    return rule ? rule : new EdgeRule(list);
}

// Appends to `content` and leaves what an earlier call added. The widgets are made without a
// parent and take theirs from the layout. The closing stretch holds the lines at the top, so
// anything added later stands below it.
void addFlagStatusLines(QVBoxLayout& content, const std::optional<QString>& notedLabel,
                        const std::optional<QString>& notedNote, bool rateLimited, const QString& name)
{
    if (notedLabel) {
        auto* noted = new FlagNotedLine(*notedLabel, notedNote);
        noted->setObjectName(name + QStringLiteral(".noted"));
        content.addWidget(noted);
    }
    if (rateLimited) {
        OVLabel* notice = wrappingLabel(QString::fromUtf8(kTooManyFlagsText), OVFonts::sans(11), OVPalette::inkMuted());
        notice->setObjectName(name + QStringLiteral(".rateLimited"));
        content.addWidget(notice);
    }
    content.addStretch(1);
}

} // namespace orvane

#include "MarkWrongRow.moc"
