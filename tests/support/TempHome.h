#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace orvane {

class Defaults;

// An isolated home for one test: a temporary folder as HOME, with XDG_CONFIG_HOME, XDG_DATA_HOME
// and XDG_STATE_HOME inside it, the configuration folder ".orvane" (0700) created, and a fresh
// in-memory Defaults installed as the standard store. Everything is restored on destruction.
// Nests: an inner TempHome hands back to the outer one.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    // HOME/.orvane, the default configuration folder.
    QString configDirectory() const;
    // A path inside the home folder ("Library/x" → HOME/Library/x).
    QString filePath(const QString& relative) const;
    // The in-memory store installed as Defaults::standard().
    std::shared_ptr<Defaults> defaults() const { return m_defaults; }

private:
    struct SavedVariable {
        const char* name;
        std::optional<QByteArray> value;
    };

    QTemporaryDir m_dir;
    std::vector<SavedVariable> m_saved;
    std::shared_ptr<Defaults> m_defaults;
    TempHome* m_outer = nullptr;
};

} // namespace orvane
