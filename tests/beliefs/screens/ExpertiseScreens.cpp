// Renders the expertise rows, light and dark, to build/screens/beliefs (or the folder given).

#include "beliefs/ExpertiseRow.h"
#include "flags/MarkWrongRow.h"

#include "ScreenShots.h"

#include <QApplication>
#include <QVBoxLayout>

using namespace orvane;

namespace {

ExpertiseItem item(const QString& id, const QString& domain, std::optional<QString> level, std::optional<QString> basis,
                   QList<ExpertiseEvidence> evidence)
{
    // Filled by name, so the fields' order in ExpertiseItem doesn't matter. The optionals are
    // taken by value and moved in, and nullopt stays absent.
    ExpertiseItem made;
    made.id = id;
    made.domain = domain;
    made.level = std::move(level);
    made.basis = std::move(basis);
    made.evidence = std::move(evidence);
    return made;
}

// A heading and the rows of one person, as a page lists them.
QWidget* list(const QList<ExpertiseRowState>& states)
{
    // Has no parent, so whoever receives the page owns it; the layout makes the heading and rows
    // its children.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new MarkWrongHeading);
    // The callback is empty: a flag on show comes from the row's state, and choosing one here
    // changes nothing.
    for (const ExpertiseRowState& state : states)
        layout->addWidget(new ExpertiseRow(state, [](ExpertiseFlagReason, const std::optional<QString>&) {}));
    return page;
}

} // namespace

int main(int argc, char* argv[])
{
    // Must be set before QApplication picks its platform plugin. An existing value wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const ExpertiseItem bread =
        item("e-1", "Sourdough baking and keeping a starter alive through the winter", QString("practitioner"),
             QString("practice"),
             {{"Bakes a loaf most weekends and sends photos of the crumb", QString("messages")},
              {"Listed as a hobby", QString("profile")},
              {"Asked about rye flour prices", QString("unknown_source")}});
    const ExpertiseItem cars = item("e-2", "Vintage cars", QString("authority"), QString("others_defer"),
                                    {{"Friends ask before buying", QString("beliefs")}});
    const ExpertiseItem plain = item("e-3", "Trail running", std::nullopt, std::nullopt, {});

    // The builders refer to the three items above by reference, so those must outlive the
    // saveScreens call.
    const QList<Screen> screens{
        {QStringLiteral("expertise-owner"), 460,
         [&] {
             // Covers an unflagged row, one flagged without a note, and one with no level, basis
             // or evidence.
             return list({{bread, true, std::nullopt, std::nullopt, false},
                          {cars, true, ExpertiseFlagReason::notThem, std::nullopt, false},
                          {plain, true, std::nullopt, std::nullopt, true}});
         }},
        {QStringLiteral("expertise-other-person"), 460,
         [&] {
             // Here the flagged row carries a note, which the owner's list doesn't show.
             return list({{bread, false, ExpertiseFlagReason::other, QString("He stopped baking last year"), false},
                          {cars, false, std::nullopt, std::nullopt, false}});
         }},
    };
    // Any number of failures becomes exit status 1, so a large count can't wrap round to 0.
    return saveScreens(screensDirectory(QStringLiteral("beliefs"), argc, argv), screens) == 0 ? 0 : 1;
}
