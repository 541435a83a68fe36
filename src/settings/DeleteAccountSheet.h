#pragma once

#include "account/SettingsAccountActions.h"
#include "foundation/queue/OncePerTurn.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace orvane {

class AppActions;
class EngineClient;
class OVButton;
class OVLabel;
class OVSpinner;
class SettingsInlineStatus;
class Workspace;

// What the deletion sheet shows, apart from its controls.
struct DeleteAccountSheetState {
    QString confirmation;
    bool deleting = false;
    std::optional<QString> errorMessage;
    bool finishingOnServer = false;         // the server did not confirm the deletion in time
    bool erasingOnServer = false;           // the server accepted it and is still erasing
    bool linkRevocationUnconfirmed = false; // the Link revocation or local cleanup is unconfirmed
    bool localCopyIncomplete = false;       // this computer's copy could not be removed completely
    QString localCopyMessage;
    QStringList localRemaining; // the files that were kept

    bool operator==(const DeleteAccountSheetState&) const = default;
};

// The sheet "Delete account…" opens: the user types DELETE, the account's deletion runs, and the sheet
// then says how far it got on the server, on this computer and for the Link wallet. Only a deletion
// that completed everywhere closes it by itself; any other outcome stays until "Done".
class DeleteAccountSheet : public QDialog {
    Q_OBJECT
public:
    using Result = std::expected<SettingsAccountActions::DeleteAccountOutcome, SettingsAccountActions::DeleteError>;
    using DeleteCompletion = SettingsAccountActions::DeleteCompletion;

    struct Deps {
        std::function<QString()> environmentName;
        // The signed-in account's id, from the session file.
        std::function<std::optional<QString>()> signedInAccount;
        std::function<void(EngineClient&, AppActions*, bool linkRevocationUnconfirmed, DeleteCompletion)> deleteAccount;
        std::function<void(EngineClient&, AppActions*, const std::optional<QString>& userID, DeleteCompletion)>
            disconnectLinkAndDeleteAccount;
        // None: the process-wide workspace at the moment of the reveal.
        std::shared_ptr<Workspace> workspace;

        static Deps live();
    };

    static constexpr int kWidth = 420;
    static constexpr qreal kDisabledDeleteOpacity = 0.4;
    static constexpr const char* kConfirmationWord = "DELETE";
    static constexpr const char* kGraphEnvironment = "graph";
    static constexpr const char* kLinkUnconfirmed =
        "Link revocation or local cleanup could not be confirmed. Remove this computer's Nembry connection from your "
        "Link connected apps and check this computer's keyring.";

    DeleteAccountSheet(EngineClient& engine, AppActions* appDelegate, Deps deps = Deps::live(),
                       QWidget* parent = nullptr);

    // A sheet on `parent`'s window, deleted once it closes.
    static DeleteAccountSheet* present(EngineClient& engine, AppActions* appDelegate, QWidget* parent,
                                       Deps deps = Deps::live());

    // "DELETE" exactly, once spaces and tabs around it are taken off.
    static bool isConfirmed(const QString& text);
    static bool hasOutcome(const DeleteAccountSheetState& state);
    // The state a deletion's result leaves; none when the sheet closes (deleted everywhere).
    static std::optional<DeleteAccountSheetState> applying(DeleteAccountSheetState state, const Result& result);
    static QString finishingSentence(bool localCopyIncomplete);
    static QString erasingSentence(bool localCopyIncomplete);

    const DeleteAccountSheetState& state() const { return m_state; }
    bool isConfirmed() const { return isConfirmed(m_state.confirmation); }
    bool hasOutcome() const { return hasOutcome(m_state); }

    // Return in the field: starts only when confirmed, not deleting and without an outcome.
    void submit();
    void startDeletion();
    void apply(const Result& result);
    // Shows every kept file, selected, in one file-manager window.
    void revealRemaining();

    QLineEdit* field() const { return m_field; }
    OVButton* cancelButton() const { return m_cancel; }
    OVButton* deleteButton() const { return m_delete; }
    OVButton* doneButton() const { return m_done; }
    OVButton* revealButton() const { return m_reveal; }
    // The status lines in order, as shown after the last refresh.
    QList<SettingsInlineStatus*> statusLines() const;
    // "Deleting…" with its spinner.
    QWidget* progress() const { return m_progress; }

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setState(DeleteAccountSheetState state);
    void refresh();
    void rebuildStatus();
    void fitHeight();
    void applyAppearance();

    EngineClient& m_engine;
    QPointer<AppActions> m_appDelegate;
    Deps m_deps;
    DeleteAccountSheetState m_state;
    bool m_revealFailed = false;
    OncePerTurn m_refresh;

    OVLabel* m_title = nullptr;
    QLineEdit* m_field = nullptr;
    QWidget* m_status = nullptr;
    QVBoxLayout* m_statusLayout = nullptr;
    std::optional<DeleteAccountSheetState> m_shownStatus;
    OVButton* m_reveal = nullptr;
    QWidget* m_progress = nullptr;
    OVButton* m_cancel = nullptr;
    OVButton* m_delete = nullptr;
    OVButton* m_done = nullptr;
};

} // namespace orvane
