// Renders the person name text, light and dark, to build/screens/graph (or the folder given).

#include "graph/NameText.h"
#include "graph/Relationship.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"

#include "ScreenShots.h"

#include <QApplication>
#include <QVBoxLayout>

using namespace orvane;

namespace {

QWidget* nameTexts()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    const std::optional<QString> names[] = {
        QStringLiteral("Ada Lovelace"),  std::nullopt, QStringLiteral("  "), QStringLiteral(" ada@example.com "),
        QStringLiteral("<b>ada</b>@example.com"),
    };
    for (const qreal size : {13.0, 20.0}) {
        for (const auto& name : names) {
            Relationship r;
            r.display_name = name;
            auto* label = new OVLabel(QString(), OVFonts::sans(size), OVPalette::ink(), page);
            showNameText(*label, r.nameText());
            layout->addWidget(label);
        }
    }
    return page;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QList<Screen> screens{{QStringLiteral("name-text"), 360, nameTexts}};
    return saveScreens(screensDirectory(QStringLiteral("graph"), argc, argv), screens) == 0 ? 0 : 1;
}
