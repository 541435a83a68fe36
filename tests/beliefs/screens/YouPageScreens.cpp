// The "You" page in each of its states, over the demo seed's expertise at a fixed time.

#include "YouPageScreens.h"

#include "beliefs/YouPage.h"
#include "engine/EngineClient.h"
#include "flags/FeedbackVocabularyStore.h"
#include "foundation/notify/NotificationBus.h"

#include "DemoSeed.h"
#include "FakeClock.h"
#include "FakeFlagSender.h"
#include "FakePipeline.h"
#include "RecordedExpertiseFlagStore.h"
#include "ScreenShots.h"
#include "TempHome.h"
#include "engine/FlagOutcome.h"

#include <QApplication>
#include <QJsonArray>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace orvane {

namespace {

// Fixed in UTC, so times shown relative to now don't change with the day of the run.
const QDateTime kNow(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);
const QString kExpertise = QStringLiteral("/api/v1/user/expertise");

enum class YouScreen { loading, failed, pending, listed, empty };

// Handling one event can post others, such as a layout request after a reply, so a single pass may
// leave the page half updated.
void settleScreen()
{
    for (int i = 0; i < 12; ++i)
        QApplication::processEvents();
}

// The page as the canvas shows it, 640 wide, once the reply for `screen` has arrived; on the listed page one item is
// flagged with a note and another's flag was refused for too many flags.
QPixmap renderYouPage(YouScreen screen, const QJsonObject& seeded)
{
    TempHome home;
    EngineClient engine(QStringLiteral("http://127.0.0.1:9"));
    FakePipeline net(engine);
    NotificationBus bus;
    FakeFlagSender sender;
    sender.setAccount(QStringLiteral("demo"));
    RecordedExpertiseFlagStore store(sender.send(), sender.accountReader(), bus);
    FeedbackVocabularyStore vocabulary([](FeedbackVocabularyStore::Completion) {});

    // Declared last so that it is destroyed first, taking the page with it while the engine,
    // stores and bus it points to still exist.
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* page = new YouPage(engine, {&store, &bus, &vocabulary, std::make_shared<FakeClock>(kNow)});
    layout->addWidget(page, 0, Qt::AlignTop);
    layout->addStretch(1);
    // The page's 640 plus the 24 margin on either side.
    frame.setFixedWidth(640 + 48);
    frame.show();

    QJsonObject body = seeded;
    switch (screen) {
    case YouScreen::loading:
        // The request is left unanswered, which keeps the page in its loading state.
        break;
    case YouScreen::failed:
        net.answer("GET", kExpertise, 503, QJsonObject{{"error", "unavailable"}});
        break;
    case YouScreen::pending:
        // Replaces the seeded status only; the items stay in the body.
        body.insert(QStringLiteral("status"), QStringLiteral("pending"));
        net.answer("GET", kExpertise, 200, body);
        break;
    case YouScreen::listed:
        net.answer("GET", kExpertise, 200, body);
        break;
    case YouScreen::empty:
        body.insert(QStringLiteral("items"), QJsonArray());
        net.answer("GET", kExpertise, 200, body);
        break;
    }
    settleScreen();
    if (screen == YouScreen::listed) {
        // A copy, so the items found stay valid while flagging changes the model.
        const QList<ExpertiseItem> items = page->model().items();
        const auto find = [&items](const char* id) {
            // The seed must hold the id asked for, because the result is dereferenced directly.
            return *std::find_if(items.begin(), items.end(),
                                 [id](const ExpertiseItem& i) { return i.id == QLatin1String(id); });
        };
        page->model().flag(find("exp-you-3"), ExpertiseFlagReason::other,
                           QStringLiteral("I only buy the keycaps, a friend builds the boards"));
        page->model().flag(find("exp-you-4"), ExpertiseFlagReason::notThem, std::nullopt);
        // Completions go by the order of sending: 0 is the flag on exp-you-3, 1 the one on
        // exp-you-4. Both flags must be given before either is completed.
        sender.complete(0, FlagOutcome::recorded);
        sender.complete(1, FlagOutcome::rateLimited);
        settleScreen();
    }
    frame.adjustSize();
    // Wrapped text can need more height at this fixed width than the size hint gives. Taking the
    // larger of the two keeps the foot of the page from being cut off.
    if (frame.hasHeightForWidth())
        frame.resize(frame.width(), std::max(frame.height(), frame.heightForWidth(frame.width())));
    settleScreen();
    return frame.grab();
}

} // namespace

int saveYouPageScreens(const QString& outDir)
{
    // Three hours before kNow, so the seed is dated 09:00 on the same day and its age is the same
    // in each run.
    const auto seeded = demoSeedExpertise(kNow.addSecs(-3 * 3600));
    if (!seeded) {
        std::fprintf(stderr, "screens: the demo seed has no expertise\n");
        return 1;
    }
    const std::pair<const char*, YouScreen> screens[] = {
        {"you-loading", YouScreen::loading}, {"you-failed", YouScreen::failed}, {"you-pending", YouScreen::pending},
        {"you-listed", YouScreen::listed},   {"you-empty", YouScreen::empty},
    };
    int failures = 0;
    for (const auto& [name, screen] : screens) {
        // The init capture copies `screen`, as C++17 doesn't let a lambda capture a structured
        // binding by name.
        failures += saveInAppearances(outDir, QString::fromLatin1(name), lightAndDarkAppearances(),
                                      [&, screen = screen] { return renderYouPage(screen, *seeded); });
    }
    return failures;
}

} // namespace orvane
