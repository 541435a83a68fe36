#pragma once

#include "uikit/OVLabel.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;
class QToolButton;
class QVBoxLayout;

namespace orvane {

class FeedbackVocabularyStore;
class FlagNoteField;

// One entry of a row's "Wrong?" menu.
struct MarkWrongMenuEntry {
    enum class Kind { reason, divider, typeYourOwn };
    Kind kind = Kind::reason;
    int reason = 0; // the reason flagged (the catch-all one for typeYourOwn); unused for a divider
    QString title;
    bool enabled = true;

    bool operator==(const MarkWrongMenuEntry&) const = default;
};

struct MarkWrongMenu {
    bool opens = true;
    QList<MarkWrongMenuEntry> entries;

    bool operator==(const MarkWrongMenu&) const = default;
};

// The menu for reasons carried as their enumerations' integer values. Every reason but `other`, in order,
// spent ones disabled; then `other`, last wherever it stands: with a note limit a divider and "Type your
// own…" (never disabled), without one its own label like any reason. Nothing when `other` is not offered.
MarkWrongMenu menuEntries(const QList<int>& reasons, int other, const std::function<QString(int)>& labels,
                          const QSet<int>& spent, bool disabled, std::optional<qint64> noteLimit);

template <class R>
int reasonValue(R reason)
{
    return static_cast<int>(reason);
}

template <class R>
QList<int> reasonValues(const QList<R>& reasons)
{
    QList<int> values;
    values.reserve(reasons.size());
    for (R reason : reasons)
        values.append(reasonValue(reason));
    return values;
}

template <class R>
QSet<int> reasonValueSet(const QList<R>& reasons)
{
    QSet<int> values;
    for (R reason : reasons)
        values.insert(reasonValue(reason));
    return values;
}

// An item of a flaggable list: its content on the leading side, a 96-wide column with the "Wrong?" menu
// on the trailing side, and under the content the note field while "Type your own…" is open and the
// vocabulary has a note limit. The row keeps no record of flags: `onFlag` hands each choice to the owner,
// which updates `spent` and `disabled` in place. Reasons are their enumerations' integer values; make()
// and the typed setters take the enumerations themselves.
class MarkWrongRow : public QWidget {
    Q_OBJECT
public:
    using Labels = std::function<QString(int)>;
    using OnFlag = std::function<void(int reason, const std::optional<QString>& note)>;

    // `vocabulary` is the shared store when null; `content` is stacked, 4 apart, in the content column.
    MarkWrongRow(const QList<int>& reasons, int other, Labels label, const QSet<int>& spent, bool disabled,
                 OnFlag onFlag, const QList<QWidget*>& content, FeedbackVocabularyStore* vocabulary = nullptr,
                 QWidget* parent = nullptr);

    template <class R>
    static MarkWrongRow* make(const QList<R>& reasons, R other, std::function<QString(R)> label, const QList<R>& spent,
                              bool disabled, std::function<void(R, const std::optional<QString>&)> onFlag,
                              const QList<QWidget*>& content, FeedbackVocabularyStore* vocabulary = nullptr,
                              QWidget* parent = nullptr)
    {
        return new MarkWrongRow(
            reasonValues(reasons), reasonValue(other),
            [label = std::move(label)](int value) { return label(static_cast<R>(value)); }, reasonValueSet(spent),
            disabled,
            [onFlag = std::move(onFlag)](int value, const std::optional<QString>& note) {
                onFlag(static_cast<R>(value), note);
            },
            content, vocabulary, parent);
    }

    const QList<int>& reasons() const { return m_reasons; }
    int other() const { return m_other; }
    const QSet<int>& spent() const { return m_spent; }
    bool menuDisabled() const { return m_disabled; }

    void setReasons(const QList<int>& reasons);
    void setSpent(const QSet<int>& spent) { m_spent = spent; }
    template <class R>
    void setSpent(const QList<R>& spent)
    {
        setSpent(reasonValueSet(spent));
    }
    void setMenuDisabled(bool disabled);

    // The menu as it would open now.
    MarkWrongMenu menu() const;
    bool typing() const { return m_typing; }
    // Null while closed, or while the vocabulary has no note limit.
    FlagNoteField* noteField() const { return m_noteField; }
    QToolButton* menuButton() const { return m_button; }
    QWidget* contentColumn() const { return m_contentColumn; }

    // The menu's choices, as its entries run them.
    void choose(const MarkWrongMenuEntry& entry);

private:
    void rebuildMenu();
    void setTyping(bool typing);
    // Opens or closes the note field to match `typing` and the note limit.
    void syncNoteField();

    QList<int> m_reasons;
    int m_other;
    Labels m_label;
    QSet<int> m_spent;
    bool m_disabled;
    OnFlag m_onFlag;
    QPointer<FeedbackVocabularyStore> m_vocabulary;
    bool m_typing = false;

    QWidget* m_contentColumn = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    FlagNoteField* m_noteField = nullptr;
    QToolButton* m_button = nullptr;
    QMenu* m_menu = nullptr;
};

// Ends a flaggable row's content: the noted line while the item carries a flag, then the refusal notice, named
// "<name>.noted" and "<name>.rateLimited"; height the row is given beyond its lines goes below them.
void addFlagStatusLines(QVBoxLayout& content, const std::optional<QString>& notedLabel,
                        const std::optional<QString>& notedNote, bool rateLimited, const QString& name);

// "Mark if wrong", heading the mark-wrong column: 96 wide, its text 10 in.
class MarkWrongCaption : public OVLabel {
    Q_OBJECT
public:
    explicit MarkWrongCaption(QWidget* parent = nullptr);
};

// A full-width line with the caption at its trailing end, above a list of mark-wrong rows.
class MarkWrongHeading : public QWidget {
    Q_OBJECT
public:
    explicit MarkWrongHeading(QWidget* parent = nullptr);

    MarkWrongCaption* caption() const { return m_caption; }

private:
    MarkWrongCaption* m_caption = nullptr;
};

// Lays the mark-wrong column's 1-wide rule over `list`, 96 in from its trailing edge and as tall as the
// list, following its resizes; removes it when `shown` is false. Clicks pass through it and assistive
// technology does not see it. The rule, or null once removed.
QWidget* flaggableEdgeRule(QWidget* list, bool shown);

} // namespace orvane
