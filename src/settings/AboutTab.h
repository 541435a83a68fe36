#pragma once

#include "settings/AboutTabModel.h"

#include <QWidget>

class QVBoxLayout;

namespace orvane {

class AppActions;
class EngineClient;
class OVButton;
class OVLabel;
class OVSettingRow;

// The About page: versions, app updates and the diagnostics copy. The live updater of this platform
// has no update source and never can check, so "Check for Updates…" stays disabled here.
class AboutTab : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCopyDetail =
        "Copies a redacted report to the clipboard: versions, permissions, source health, the agent heartbeat and "
        "the last %1 agent log lines and crash stack frames (exception types and function names only). Emails, "
        "phone numbers, tokens and message content are stripped. Nothing is uploaded.";
    static constexpr int kReportedLogLines = 200;

    // The "App updates" row: its detail, and its button's title when it has one.
    struct UpdatesRowText {
        QString detail;
        std::optional<QString> button;
        bool operator==(const UpdatesRowText&) const = default;
    };
    // An update waiting to be installed, else whether this build has an update source at all: a
    // build without one says so rather than offer a check that can never run.
    static UpdatesRowText updatesRowText(const std::optional<QString>& waitingVersion, bool hasUpdateSource);

    AboutTab(EngineClient& engine, AppActions* appDelegate, QWidget* parent = nullptr);
    explicit AboutTab(AboutTabModel::Deps deps, QWidget* parent = nullptr);

    AboutTabModel& model() const { return *m_model; }
    // The values of the Versions card, in row order: App, Agent, Server, the OS.
    OVLabel* versionTitle(int row) const { return m_versionTitles.at(row); }
    OVLabel* versionValue(int row) const { return m_versionValues.at(row); }
    OVSettingRow* updatesRow() const { return m_updatesRow; }
    OVButton* updatesButton() const;
    OVButton* copyButton() const { return m_copyButton; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeVersionsCard();
    void refresh();
    void rebuildUpdatesRow();

    AboutTabModel* m_model;
    QList<OVLabel*> m_versionTitles;
    QList<OVLabel*> m_versionValues;
    QVBoxLayout* m_updatesHolder = nullptr;
    OVSettingRow* m_updatesRow = nullptr;
    // The waiting version the updates row shows, once it is built.
    std::optional<QString> m_rowWaitingVersion;
    OVButton* m_copyButton = nullptr;
};

} // namespace orvane
