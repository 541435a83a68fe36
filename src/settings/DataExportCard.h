#pragma once

#include "settings/DataExportCardModel.h"

#include <QWidget>

class QVBoxLayout;

namespace orvane {

class EngineClient;
class OVButton;
class SettingsCard;
class SettingsInlineStatus;

// The Privacy page's "Your data" card: export the account's archive, its progress and outcome, and
// "Show in Files" for the file just saved.
class DataExportCard : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kDimmedOpacity = 0.5;

    explicit DataExportCard(EngineClient& engine, QWidget* parent = nullptr);
    DataExportCard(EngineClient& engine, DataExportCardModel::Deps deps, QWidget* parent = nullptr);

    DataExportCardModel& model() const { return *m_model; }
    SettingsCard* card() const { return m_card; }
    OVButton* exportButton() const { return m_exportButton; }
    // Shown only while exporting.
    QWidget* progressRow() const { return m_progress; }
    // None while there is no outcome line.
    SettingsInlineStatus* statusLine() const { return m_status; }
    // None while nothing is saved.
    OVButton* revealButton() const { return m_reveal; }

private:
    void refresh();

    struct Shown {
        std::optional<QString> status;
        bool isError = false;
        bool saved = false;
        bool operator==(const Shown&) const = default;
    };

    EngineClient& m_engine;
    DataExportCardModel* m_model;
    SettingsCard* m_card = nullptr;
    OVButton* m_exportButton = nullptr;
    QWidget* m_progress = nullptr;
    QVBoxLayout* m_outcome = nullptr;
    SettingsInlineStatus* m_status = nullptr;
    OVButton* m_reveal = nullptr;
    Shown m_shown;
};

} // namespace orvane
