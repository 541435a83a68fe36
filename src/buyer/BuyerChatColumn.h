#pragma once

#include "buyer/BuyerSurfaceModel.h"
#include "foundation/queue/OncePerTurn.h"
#include "uikit/OVPalette.h"
#include "uikit/TextOnlyEdit.h"

#include <QAbstractButton>
#include <QHash>
#include <QPlainTextEdit>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace orvane {

class OVButton;
class OVLabel;
class OVParagraph;

// The prompts offered under the chat: none without picks; with several picks off the product page "cheaper",
// "which is lightest" and, when the first pick has a brand, "not <brand>"; else the sale and returns questions.
QStringList chatSuggestions(const QList<CommerceBuyerPick>& picks, BuyerSurfaceModel::Screen screen);
QStringList chatSuggestions(const BuyerSurfaceModel& model);

// The first alternative whose ideal width fits `available`, else the last; -1 when there is none.
qsizetype firstFitting(const QList<qreal>& idealWidths, qreal available);

// What the chat scrolls to after a change of the model.
enum class BuyerChatScrollTarget { none, lastMessage, thinking, question };

struct BuyerChatScrollState {
    qsizetype count = 0;
    bool sending = false;
    bool question = false;

    static BuyerChatScrollState of(const BuyerSurfaceModel& model);
    bool operator==(const BuyerChatScrollState&) const = default;
};

// A change of the message count scrolls to the question when one is pending, else to the last message; a question
// that arrives alone scrolls to it too; a turn starting scrolls to "Thinking…". When both happen at once the lower of
// the two rows wins.
BuyerChatScrollTarget chatScrollTarget(const BuyerChatScrollState& before, const BuyerChatScrollState& after);

// The send key works for any input that is not blank once spaces and tabs are trimmed, while no turn is out.
bool chatInputSendable(const QString& input, bool sending);

// A capsule around one line of text, outlined 1 wide and/or filled; the whole capsule takes the click.
class BuyerChatPill : public QAbstractButton {
    Q_OBJECT
public:
    BuyerChatPill(const QString& text, const QFont& font, const OVColor& textColor, const OVColor* stroke,
                  const OVColor* fill, int horizontal, int vertical, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Narrower than its one line, the text wraps to as many lines as it needs.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    const OVColor& m_textColor;
    const OVColor* m_stroke;
    const OVColor* m_fill;
    int m_horizontal;
    int m_vertical;
};

// Buttons laid out in the first arrangement that fits the width: either all in a row, then fewer (`prefixes`:
// all, the first two, the first one), or a row and then a column (`rowOrColumn`).
class BuyerChatButtonFlow : public QWidget {
    Q_OBJECT
public:
    enum class Mode { prefixes, rowOrColumn };

    BuyerChatButtonFlow(Mode mode, const QList<QAbstractButton*>& buttons, QWidget* parent = nullptr);

    const QList<QAbstractButton*>& buttons() const { return m_buttons; }
    // The buttons shown at the current width.
    QList<QAbstractButton*> shownButtons() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr int kSpacing = 6;
    struct Arrangement {
        QList<QRect> rects; // one per shown button, in order
        int height = 0;
    };
    Arrangement arrange(int width) const;
    qreal rowWidth(qsizetype count) const;

    Mode m_mode;
    QList<QAbstractButton*> m_buttons;
};

// One chat line: the user's bubble, the agent's text with its steps and change, or a time-stamped log line.
class BuyerChatRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBubbleMaxWidth = 230;

    explicit BuyerChatRow(const BuyerSurfaceModel::ChatMessage& message, QWidget* parent = nullptr);

    const QUuid& id() const { return m_id; }
    // The texts shown, top to bottom.
    QStringList texts() const { return m_texts; }
    // The one-line texts (the change, a log line's time and text).
    QList<QLabel*> labels() const { return m_labels; }
    // The wrapping, selectable texts (the bubble, the agent's text and steps).
    QList<OVParagraph*> paragraphs() const { return m_paragraphs; }

private:
    QLabel* addLabel(const QString& text, const QFont& font, const OVColor& color);
    OVParagraph* addParagraph(const QString& text, const QFont& font, const OVColor& color, qreal lineSpacing);

    QUuid m_id;
    QStringList m_texts;
    QList<QLabel*> m_labels;
    QList<OVParagraph*> m_paragraphs;
};

// The user's bubble: its corners are 14 but for the one at the bottom trailing corner, 4.
class BuyerChatBubble : public QWidget {
    Q_OBJECT
public:
    explicit BuyerChatBubble(QWidget* parent = nullptr);
    static QPainterPath shape(const QRectF& rect, Qt::LayoutDirection direction);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The agent's pending question: its text unless the chat already says it, and one answer button per option.
class BuyerChatQuestion : public QWidget {
    Q_OBJECT
public:
    BuyerChatQuestion(const BuyerSurfaceModel::PendingQuestion& question, bool asked, std::function<void(int)> answer,
                      QWidget* parent = nullptr);

    OVLabel* questionText() const { return m_text; }
    BuyerChatButtonFlow* answers() const { return m_answers; }
    void setSending(bool sending);

private:
    OVLabel* m_text = nullptr;
    BuyerChatButtonFlow* m_answers;
};

// The composer's text: Return submits and Shift+Return breaks the line; it grows from one line to four, then
// scrolls.
class BuyerComposerEdit : public TextOnlyEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 4;

    explicit BuyerComposerEdit(QWidget* parent = nullptr);

    int shownLines() const;

signals:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitHeight();
    void applyColors();

    OncePerTurn m_fit{this, [this] { fitHeight(); }};
};

// The conversation with the shopping agent beside the picks: the chat lines, "Thinking…", the pending question,
// the suggested prompts and the composer. It draws the model and calls its chat operations; rows are only ever
// appended, as the chat only grows.
class BuyerChatColumn : public QWidget {
    Q_OBJECT
public:
    static constexpr int kScrollMs = 200;

    BuyerChatColumn(BuyerSurfaceModel* model, QWidget* parent = nullptr);

    bool inputFocused() const { return m_inputFocused; }

    QScrollArea* scrollArea() const { return m_scroll; }
    QList<BuyerChatRow*> rows() const;
    BuyerChatRow* row(const QUuid& id) const { return m_rows.value(id); }
    OVLabel* thinking() const { return m_thinking; }
    BuyerChatQuestion* questionBlock() const { return m_question; }
    BuyerChatButtonFlow* suggestionRow() const { return m_suggestions; }
    BuyerComposerEdit* editor() const { return m_editor; }
    OVButton* sendKey() const { return m_send; }
    // Why the input cannot go as it stands; hidden while it can.
    OVLabel* inputNotice() const { return m_notice; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void syncRows();
    void syncQuestion();
    void syncSuggestions();
    void syncComposer();
    void scrollTo(BuyerChatScrollTarget target);
    // Brings the bottom of the scroll target into view, again each time the content's height changes after
    // (rows wrap, suggestions come and go), until the user scrolls himself.
    void followScrollTarget();
    QWidget* composerBox();

    QPointer<BuyerSurfaceModel> m_model;
    QScrollArea* m_scroll;
    QWidget* m_content;
    QVBoxLayout* m_stack;
    QHash<QUuid, BuyerChatRow*> m_rows;
    QList<QUuid> m_order;
    OVLabel* m_thinking;
    BuyerChatQuestion* m_question = nullptr;
    std::optional<BuyerSurfaceModel::PendingQuestion> m_shownQuestion;
    bool m_shownAsked = false;
    QVBoxLayout* m_bottom;
    BuyerChatButtonFlow* m_suggestions = nullptr;
    QStringList m_shownSuggestions;
    BuyerComposerEdit* m_editor = nullptr;
    OVButton* m_send = nullptr;
    OVLabel* m_notice = nullptr;
    QVariantAnimation* m_scrollAnimation;
    QPointer<QWidget> m_scrollTarget;
    bool m_retarget = false;
    bool m_followQueued = false;
    BuyerChatScrollState m_scrollState;
    int m_seenFocusRequest = 0;
    bool m_inputFocused = false;
    bool m_writingInput = false;
};

} // namespace orvane
