#pragma once

#include "foundation/time/Clock.h"
#include "foundation/time/Scheduler.h"
#include "session/AuthSessionStore.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace orvane {

class CanvasWorldModel;

// What the first-run states show for the world model's state at `now`, in the full or the compact variant.
struct FirstRunContent {
    // One source of the set-up in the progress card.
    struct SourceRow {
        QString id;
        QString name;
        bool live = false; // running or completed
        QString progress;

        bool operator==(const SourceRow&) const = default;
    };

    QString headline;
    QString detail;
    std::optional<QString> timing;
    bool showsButton = false;
    // Full variant only, and never while nothing is switched on.
    bool showsProgressCard = false;
    QList<SourceRow> rows;
    // The scoring row's text while the scoring runs or waits for a slot.
    std::optional<QString> scoringRow;
    // Instead of the rows when there is no readable set-up.
    std::optional<QString> singleLine;
    // The button signs in instead of opening Settings.
    bool signsIn = false;

    bool operator==(const FirstRunContent&) const = default;

    // `signedOut`, while nobody is signed in: why, which the content then says with a way to sign in.
    static FirstRunContent of(const CanvasWorldModel& world, bool compact, bool nothingOn, const QDateTime& now,
                              const QLocale& locale = QLocale::system(),
                              std::optional<SessionEnd> signedOut = std::nullopt);
};

// What stands between the user and scored rings: no source on, a failed set-up read, the set-up's progress per
// source, the wait for the scored placements or a scored graph that is still empty. Forces one set-up read when
// shown and re-evaluates every 5 s while shown so elapsed times advance; sends nothing else.
class CanvasFirstRunView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kRedrawInterval{5};

    CanvasFirstRunView(CanvasWorldModel& world, qreal bottomInset, bool nothingOn, bool compact,
                       std::function<void()> onOpenSources, std::shared_ptr<Scheduler> scheduler,
                       std::shared_ptr<Clock> clock, const QLocale& locale = QLocale::system(),
                       QWidget* parent = nullptr);

    const FirstRunContent& content() const { return m_content; }
    // Nobody is signed in (and why): the view says so and its button opens the sign-in.
    void setSignedOut(std::optional<SessionEnd> signedOut, std::function<void()> onSignIn);
    // The widgets of the latest evaluation.
    QWidget* body() const { return m_body; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void evaluate();
    void buildFull(QVBoxLayout* layout);
    void buildCompact(QVBoxLayout* layout);
    QWidget* progressCard();
    QWidget* openSettingsButton();
    QWidget* signInButton();

    CanvasWorldModel& m_world;
    qreal m_bottomInset;
    bool m_nothingOn;
    bool m_compact;
    std::function<void()> m_onOpenSources;
    std::optional<SessionEnd> m_signedOut;
    std::function<void()> m_onSignIn;
    std::shared_ptr<Scheduler> m_scheduler;
    std::shared_ptr<Clock> m_clock;
    QLocale m_locale;
    TimerHandle m_timer;
    FirstRunContent m_content;
    QWidget* m_body = nullptr;
};

} // namespace orvane
