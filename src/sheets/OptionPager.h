#pragma once

// The "Choices" section of the purchase sheet: the clarification question, the pager over the purchase options
// (one card at a time, arrows, dots and a keyboard hint) or the product picker, and the merchant picker. The looks
// are pure; the widgets read and write only the model's selection.

#include "commerce/CommercePurchaseSheet.h"
#include "purchases/PurchaseOption.h"
#include "sheets/SheetBlocks.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QVariantAnimation;

namespace orvane {

class CommercePurchaseSheetModel;
class OVLabel;

// The width of one option page: the track's step, each card's width and the visible window.
inline constexpr int optionPageWidth = 504;

// A named colour at an opacity.
struct SheetTint {
    SheetColor color = SheetColor::secondary;
    qreal opacity = 1;
    bool operator==(const SheetTint&) const = default;
};

// "Maya bought this · 3 weeks ago", "Maya bought this", or "A connection bought this" without a nudge.
QString nudgeLabelText(const PurchaseOption& option);

struct OptionCardLook {
    std::optional<SheetPillLook> badge;        // "Your pick" or "Alternative"
    std::optional<QString> nudgeLabel;         // in place of the badge on a network nudge
    std::optional<ConfidenceLevel> confidence; // only above 0
    QString title;
    QList<FactLook> facts;
    QStringList reasons;           // best fit: at most three
    std::optional<QString> quote;  // a quoted opinion
    std::optional<QString> detail; // a nudge's other reason, capitalised, or a candidate's subtitle
    bool operator==(const OptionCardLook&) const = default;
};

OptionCardLook optionCardLook(const PurchaseOption& option);
SheetTint optionBorderTint(PurchaseOption::Source source, bool isCurrent);
SheetTint pagerDotTint(const PurchaseOption& option, bool isCurrent);

struct PagerArrowsLook {
    bool leftEnabled = false;
    bool rightEnabled = false;
    bool operator==(const PagerArrowsLook&) const = default;
};
PagerArrowsLook pagerArrowsLook(int currentIndex, qsizetype optionCount);

struct ChoicesLook {
    std::optional<QString> question;
    bool pager = false;
    bool productPicker = false;
    bool merchantPicker = false;
    bool operator==(const ChoicesLook&) const = default;
};
ChoicesLook choicesLook(const CommercePurchaseSheet& sheet, qsizetype optionCount);

struct CandidatePickerLook {
    QStringList entries;                       // "label - subtitle", or the label alone
    QStringList values;                        // the candidates' ids
    int currentIndex = -1;                     // -1: no entry matches the bound value
    std::optional<ConfidenceLevel> confidence; // of the matching candidate
    bool operator==(const CandidatePickerLook&) const = default;
};
CandidatePickerLook candidatePickerLook(const QList<CommerceCandidateOption>& candidates, const QString& value);

// One option: badge and confidence, title, facts and detail, inside a border inset from the card's sides.
class OptionCard : public QWidget {
    Q_OBJECT
public:
    explicit OptionCard(const PurchaseOption& option, QWidget* parent = nullptr);

    const OptionCardLook& look() const { return m_look; }
    // 1 for the current card, 0 for another; in between while the track moves.
    void setCurrentness(qreal value);
    qreal currentness() const { return m_currentness; }
    QColor borderColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PurchaseOption::Source m_source;
    OptionCardLook m_look;
    qreal m_currentness = 0;
};

// Every card side by side, moved so the current one fills the visible page; only an index change slides it.
class OptionTrack : public QWidget {
    Q_OBJECT
public:
    explicit OptionTrack(CommercePurchaseSheetModel& model, QWidget* parent = nullptr);

    qreal offset() const { return m_offset; }
    bool isAnimating() const;
    // Jumps a running slide to its end.
    void finishAnimation();
    QList<OptionCard*> cards() const { return m_cards; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void slideToCurrent();
    void setOffset(qreal offset);
    qreal targetOffset() const;

    CommercePurchaseSheetModel& m_model;
    QWidget* m_row = nullptr;
    QList<OptionCard*> m_cards;
    QVariantAnimation* m_slide = nullptr;
    qreal m_offset = 0;
};

// A chevron button 22 × 44 without a bezel; dimmed when disabled.
class PagerChevron : public QAbstractButton {
    Q_OBJECT
public:
    PagerChevron(const QString& symbol, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
};

// A 6 × 6 dot in its tint.
class PagerDot : public QAbstractButton {
    Q_OBJECT
public:
    explicit PagerDot(QWidget* parent = nullptr);
    void setTint(const SheetTint& tint);
    const SheetTint& tint() const { return m_tint; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SheetTint m_tint;
};

// The stage (track and arrows), the dots and the keyboard hint.
class OptionPager : public QWidget {
    Q_OBJECT
public:
    explicit OptionPager(CommercePurchaseSheetModel& model, QWidget* parent = nullptr);

    OptionTrack* track() const { return m_track; }
    PagerChevron* leftChevron() const { return m_left; }
    PagerChevron* rightChevron() const { return m_right; }
    QList<PagerDot*> dots() const { return m_dots; }

private:
    void rebuildDots();
    void refreshControls();

    CommercePurchaseSheetModel& m_model;
    OptionTrack* m_track = nullptr;
    PagerChevron* m_left = nullptr;
    PagerChevron* m_right = nullptr;
    QWidget* m_dotsRow = nullptr;
    QList<PagerDot*> m_dots;
};

// A row label, a pop-up picker over candidates bound to one text of the model, and the chosen one's confidence.
class CandidatePickerRow : public QWidget {
    Q_OBJECT
public:
    using Candidates = std::function<QList<CommerceCandidateOption>()>;
    using Value = std::function<QString()>;
    using Write = std::function<void(const QString&)>;

    CandidatePickerRow(const QString& label, CommercePurchaseSheetModel& model, Candidates candidates, Value value,
                       Write write, QWidget* parent = nullptr);

    QComboBox* picker() const { return m_picker; }
    // The confidence word as shown; none when hidden.
    std::optional<QString> confidenceWord() const;
    void refresh();

private:
    CommercePurchaseSheetModel& m_model;
    Candidates m_candidates;
    Value m_value;
    Write m_write;
    QComboBox* m_picker = nullptr;
    QWidget* m_confidenceFrame = nullptr;
    OVLabel* m_confidence = nullptr;
    CandidatePickerLook m_look;
};

// The Choices section's content.
class ChoicesSection : public QWidget {
    Q_OBJECT
public:
    explicit ChoicesSection(CommercePurchaseSheetModel& model, QWidget* parent = nullptr);

    const ChoicesLook& look() const { return m_look; }
    OVLabel* question() const { return m_question; }
    OptionPager* pager() const { return m_pager; }
    CandidatePickerRow* productPicker() const { return m_product; }
    CandidatePickerRow* merchantPicker() const { return m_merchant; }

private:
    void refresh();

    CommercePurchaseSheetModel& m_model;
    ChoicesLook m_look;
    OVLabel* m_question = nullptr;
    OptionPager* m_pager = nullptr;
    CandidatePickerRow* m_product = nullptr;
    CandidatePickerRow* m_merchant = nullptr;
};

} // namespace orvane
