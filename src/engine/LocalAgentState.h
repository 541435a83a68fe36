#pragma once

#include <QString>

namespace orvane {

// What the agent supervisor last reported about the local agent daemon; the menu bar shows it.
struct LocalAgentState {
    enum class Kind { crashed, notAuthenticated, missing, starting, running, stale, blockedByLaunchd };

    Kind kind = Kind::notAuthenticated;
    QString crashText; // only for `crashed`

    static LocalAgentState crashed(QString text) { return {Kind::crashed, std::move(text)}; }
    static LocalAgentState notAuthenticated() { return {Kind::notAuthenticated, {}}; }
    static LocalAgentState missing() { return {Kind::missing, {}}; }
    static LocalAgentState starting() { return {Kind::starting, {}}; }
    static LocalAgentState running() { return {Kind::running, {}}; }
    static LocalAgentState stale() { return {Kind::stale, {}}; }
    static LocalAgentState blockedByLaunchd() { return {Kind::blockedByLaunchd, {}}; }

    friend bool operator==(const LocalAgentState& a, const LocalAgentState& b)
    {
        return a.kind == b.kind && (a.kind != Kind::crashed || a.crashText == b.crashText);
    }
};

} // namespace orvane
