#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace orvane {

// What the application hands the agent through its environment. Paths the application leaves out
// fall back to the usual places in ~/.orvane, as a hand-started agent would use.
struct AgentEnvironment {
    QString cloudServerUrl;   // ORVANE_AGENT_CLOUD_SERVER_URL
    QString supabaseUrl;      // ORVANE_AGENT_SUPABASE_URL
    QString supabaseAnonKey;  // ORVANE_AGENT_SUPABASE_ANON_KEY
    QString tokenFile;        // ORVANE_AGENT_TOKEN_FILE
    QString stateFile;        // ORVANE_AGENT_STATE_FILE
    QString offlineQueueFile; // ORVANE_AGENT_OFFLINE_QUEUE_FILE
    QString heartbeatFile;    // ORVANE_AGENT_HEARTBEAT_FILE
    QString keyringService;   // ORVANE_AGENT_KEYRING_SERVICE
    QString product;          // ORVANE_PRODUCT, empty when absent
    QString appVersion;       // ORVANE_APP_VERSION, empty when absent
    QString home;             // HOME

    static AgentEnvironment from(const QProcessEnvironment& env);

    // The configuration folder: where the heartbeat lives (the crash record goes next to it).
    QString configDirectory() const;
    QString crashRecordFile() const;
    // The agent's own log folder (the Linux place of ~/Library/Logs/Orvane).
    QString logDirectory() const;
};

// The version this agent reports in its heartbeat and crash records.
QString agentVersion();

} // namespace orvane
