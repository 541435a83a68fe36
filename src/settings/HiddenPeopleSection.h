#pragma once

#include "foundation/queue/OncePerTurn.h"
#include "settings/HiddenPeopleSectionModel.h"

#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace orvane {

class EngineClient;
class OVButton;
class OVSettingRow;
class OVSpinner;
class SettingsCard;
class SettingsInlineStatus;

// The People page's "Hidden from graph" card: the people hidden from the canvas, each with "Unhide".
// Loads the list each time it appears.
class HiddenPeopleSection : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kEmptyText =
        "No one is hidden. Anyone you hide from the canvas is listed here, to bring back.";

    explicit HiddenPeopleSection(EngineClient& engine, QWidget* parent = nullptr);
    explicit HiddenPeopleSection(HiddenPeopleSectionModel::Deps deps, QWidget* parent = nullptr);

    HiddenPeopleSectionModel& model() const { return *m_model; }
    SettingsCard* card() const { return m_card; }

    // What is on screen after the last refresh; absent pieces are null or empty.
    struct Shown {
        // "Loading…", the failure line or the empty text, in place of rows.
        QWidget* line = nullptr;
        QList<OVSettingRow*> rows;
        // One per row: "Unhide", or null where the spinner shows.
        QList<OVButton*> unhideButtons;
        OVSpinner* spinner = nullptr;
        SettingsInlineStatus* unhideError = nullptr;
    };
    const Shown& shown() const { return m_shown; }
    // Redraws now rather than in the next turn.
    void refreshNow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    HiddenPeopleSectionModel* m_model;
    SettingsCard* m_card = nullptr;
    QVBoxLayout* m_body = nullptr;
    Shown m_shown;
    OncePerTurn m_refresh;
};

} // namespace orvane
