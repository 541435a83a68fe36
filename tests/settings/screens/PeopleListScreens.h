/*
 * Builds People-page cards over models whose server functions are lambdas with canned answers,
 * then passes the finished columns to a caller-supplied grab function and saves the pictures. A
 * reply given at once makes a loaded or failed card; a dropped one keeps the card loading or busy.
 * Later states come from listeners on the model's changed signal, which wait until loading is over
 * and then act as the user would. Some of those steps are queued, so the grab function has to show
 * the column and turn the event loop before taking the picture.
 */
#pragma once

// The People page's "Hidden from graph" and "On Nembry" cards in each of their states, and the confirmation
// before a connection is removed, light and dark.

#include "foundation/notify/NotificationBus.h"
#include "foundation/time/Scheduler.h"
#include "graph/Relationship.h"
#include "settings/ConnectionRemovalDialog.h"
#include "settings/ConnectionsSection.h"
#include "settings/HiddenPeopleSection.h"
#include "settings/SettingsPageScaffold.h"

#include "ScreenShots.h"

#include <QApplication>
#include <QDateTime>
#include <QLineEdit>

#include <functional>
#include <optional>

namespace orvane::people_screens {

using GrabColumn = std::function<QPixmap(QWidget*)>;

inline Relationship hiddenScreenRow(const QString& peer, const QString& name)
{
    Relationship r;
    r.peer_id = peer;
    r.display_name = name;
    r.channel = QStringLiteral("imessage");
    r.user_hidden = true;
    return r;
}

enum class UnhideEnd { none, inFlight, failed };

// A hidden-people card whose server answers `rows` (none: a failed load) unless it never `answers`; after it
// shows, the second person's unhide stays out or fails.
inline HiddenPeopleSection* hiddenCard(std::optional<QList<Relationship>> rows, bool answers = true,
                                       UnhideEnd end = UnhideEnd::none)
{
    HiddenPeopleSectionModel::Deps deps;
    deps.currentAccount = [] { return std::optional<QString>(QStringLiteral("user-1")); };
    // The captures are copies because the card may ask after hiddenCard has returned. An empty
    // list and a missing one are different answers: the first is a load that found nobody, the
    // second a load that failed.
    deps.fetchHidden = [rows, answers](HiddenPeopleSectionModel::RowsReply reply) {
        if (answers)
            reply(rows);
    };
    // For inFlight the completion is dropped, so the model goes on waiting; for failed it runs
    // before unhide returns.
    deps.unhide = [end](const QString&, std::function<void(bool)> done) {
        if (end == UnhideEnd::failed)
            done(false);
    };
    deps.refreshGraph = [] {};
    auto* section = new HiddenPeopleSection(deps);
    if (end != UnhideEnd::none) {
        HiddenPeopleSectionModel* model = &section->model();
        QObject::connect(model, &HiddenPeopleSectionModel::changed, model, [model] {
            // Runs on each change, so it must not start twice: once an unhide is out, or has left
            // its error, nothing more is sent. The size check keeps at(1) inside the list; with
            // the four sample people it picks Marcus Bell.
            if (!model->loading() && model->people().size() > 1 && !model->unhiding() && !model->unhideError())
                model->unhide(model->people().at(1));
        });
    }
    return section;
}

inline QList<Relationship> hiddenScreenPeople()
{
    return {hiddenScreenRow("p-1", "June Park"), hiddenScreenRow("p-2", "Marcus Bell"),
            hiddenScreenRow("p-3", "Recruiter (LinkedIn)"), hiddenScreenRow("p-4", "")};
}

inline QWidget* hiddenGallery(bool lists)
{
    auto* scaffold = new SettingsPageScaffold(QStringLiteral("People"));
    if (lists) {
        scaffold->addContent(hiddenCard(hiddenScreenPeople()));
        scaffold->addContent(hiddenCard(hiddenScreenPeople(), true, UnhideEnd::inFlight));
        scaffold->addContent(hiddenCard(hiddenScreenPeople(), true, UnhideEnd::failed));
        return scaffold;
    }
    // Three cards without rows: loaded and empty, failed, and still loading.
    scaffold->addContent(hiddenCard(QList<Relationship>{}));
    scaffold->addContent(hiddenCard(std::nullopt));
    scaffold->addContent(hiddenCard(std::nullopt, false));
    return scaffold;
}

inline CrossTenantConnection screenConnection(const QString& id, const std::optional<QString>& name,
                                              const std::optional<QString>& anchor, std::optional<qint64> ageSeconds)
{
    CrossTenantConnection c;
    c.peer_user_id = id;
    c.peer_display_name = name;
    c.peer_identifier_anchor = anchor;
    // Counted back from now, so the connection is equally old whenever the pictures are made: 12 *
    // 86400 gives a date twelve days ago. Without an age the date keeps its default.
    if (ageSeconds)
        c.established_at = QDateTime::currentDateTimeUtc().addSecs(-*ageSeconds).toString(Qt::ISODate);
    return c;
}

inline QList<CrossTenantConnection> screenConnections()
{
    // One case each: a name with an address, no name, a name and address long enough to strain the
    // row, and a name equal to its anchor with no date.
    return {screenConnection("u-1", "Ada Okafor", "ada.okafor@example.com", 12 * 86400),
            screenConnection("u-2", std::nullopt, "+14155550302", 3 * 3600),
            screenConnection("u-3", "Theo Lindqvist-Hargreaves",
                             "theodore.lindqvist-hargreaves@studio-north.example.org", 45 * 86400),
            screenConnection("u-4", "Mia", "Mia", std::nullopt)};
}

// What a connections card does once its list has loaded.
using AfterLoad = std::function<void(ConnectionsSection&)>;

// A connections card whose server answers `list` unless it never `answers`; the first removal fails at once
// when `firstRemovalFails`, the others stay out.
inline ConnectionsSection* connectionsCard(QList<CrossTenantConnection> list, bool answers = true,
                                           bool firstRemovalFails = false, AfterLoad afterLoad = {})
{
    ConnectionsSectionModel::Deps deps;
    deps.currentAccount = [] { return std::optional<QString>(QStringLiteral("user-1")); };
    deps.fetchConnections = [list, answers](ConnectionsSectionModel::ConnectionsReply reply) {
        if (answers)
            reply(list);
    };
    // Shared through a pointer because copying a std::function copies its lambda, and the copies
    // must count together. The first call finds 0 and fails; the second finds 1 and is left
    // unanswered.
    auto removals = std::make_shared<int>(0);
    deps.removeConnection = [firstRemovalFails, removals](const QString&, const std::optional<QString>&,
                                                          std::function<void(bool)> done) {
        if (firstRemovalFails && (*removals)++ == 0)
            done(false);
    };
    deps.scheduler = Scheduler::live();
    // A bus of its own, so that no other card of the gallery reloads.
    auto* bus = new NotificationBus;
    deps.bus = bus;
    auto* section = new ConnectionsSection(deps, nullptr);
    // The bus has to exist before the section, whose deps carry it, so it becomes the section's
    // child only now and is deleted with it.
    bus->setParent(section);
    if (afterLoad) {
        ConnectionsSectionModel* model = &section->model();
        auto ran = std::make_shared<bool>(false);
        // The flag is set before afterLoad runs, because what afterLoad does to the model can emit
        // changed again and would otherwise start it a second time.
        QObject::connect(model, &ConnectionsSectionModel::changed, section, [section, model, ran, afterLoad] {
            if (*ran || model->loading())
                return;
            *ran = true;
            afterLoad(*section);
        });
    }
    return section;
}

inline QWidget* connectionsGallery(bool lists)
{
    auto* scaffold = new SettingsPageScaffold(QStringLiteral("People"));
    if (lists) {
        scaffold->addContent(connectionsCard(screenConnections()));
        // One removal failed, then another started and is still out.
        scaffold->addContent(connectionsCard(screenConnections(), true, true, [](ConnectionsSection& card) {
            ConnectionsSectionModel* model = &card.model();
            // confirmRemove takes no argument and relies on what askToRemove chose, so the order
            // matters. This first removal, Ada Okafor's, is refused inside the call.
            model->askToRemove(model->connections().at(0));
            model->confirmRemove();
            // After the failure lands.
            QMetaObject::invokeMethod(
                model,
                [model] {
                    model->askToRemove(model->connections().at(1));
                    model->confirmRemove();
                },
                Qt::QueuedConnection);
        }));
        return scaffold;
    }
    scaffold->addContent(connectionsCard({}));
    scaffold->addContent(connectionsCard({}, false));
    // None of the four sample people matches this search, so the card belongs with the empty ones
    // although its list has loaded.
    scaffold->addContent(connectionsCard(screenConnections(), true, false, [](ConnectionsSection& card) {
        card.model().setSearch(QStringLiteral("  Zoë "));
    }));
    return scaffold;
}

// The confirmation with a reason typed, over nothing.
inline QPixmap removalDialog()
{
    ConnectionRemovalDialog dialog;
    dialog.setWindowModality(Qt::NonModal);
    dialog.reasonField()->setText(QStringLiteral("We only met once"));
    dialog.show();
    for (int turn = 0; turn < 4; ++turn)
        QApplication::processEvents();
    dialog.adjustSize();
    QApplication::processEvents();
    return dialog.grab();
}

// Every screen of the two cards; the number of images that could not be written.
inline int savePeopleListScreens(const QString& out, const GrabColumn& grab)
{
    int failures = 0;
    for (const bool lists : {false, true}) {
        const QString state = lists ? QStringLiteral("listed") : QStringLiteral("empty");
        // The gallery is built inside the callback, so each call starts from new widgets and
        // models, not from cards already driven to their end.
        failures += saveInAppearances(out, QStringLiteral("hidden-people-") + state, lightAndDarkAppearances(),
                                      [&] { return grab(hiddenGallery(lists)); });
        failures += saveInAppearances(out, QStringLiteral("connections-") + state, lightAndDarkAppearances(),
                                      [&] { return grab(connectionsGallery(lists)); });
    }
    failures += saveInAppearances(out, QStringLiteral("connection-removal-dialog"), lightAndDarkAppearances(),
                                  removalDialog);
    return failures;
}

} // namespace orvane::people_screens
