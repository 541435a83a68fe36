#pragma once

#include "graph/PersonDetail.h"
#include "graph/PersonInfo.h"

#include <QDialog>
#include <QList>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orvane {

class AvatarView;
class EngineClient;
class IdentifierTag;
class OVButton;
class OVLabel;
class OVParagraph;
class OVSpinner;
class OVTile;

// What the service holds about one person of the graph: how many messages, on how many platforms, under which
// handles, and the latest messages. Read-only; loads each time it is shown. Its header (the person's name and
// "Close") stays in every state.
class PersonDetailSheet : public QDialog {
    Q_OBJECT
public:
    using DetailReply = std::function<void(std::optional<PersonDetail>)>;
    // The detail, or none after any failure (already logged). The reply may come on any thread.
    using FetchDetail = std::function<void(const QString& personID, DetailReply)>;

    static constexpr int kWidth = 480;
    static constexpr int kHeight = 560;
    static constexpr const char* kLoadFailed = "Could not load person detail.";
    static constexpr const char* kNoRecentMessages = "No recent messages.";

    PersonDetailSheet(EngineClient& engine, PersonInfo person, QWidget* parent = nullptr);
    PersonDetailSheet(FetchDetail fetch, PersonInfo person, QWidget* parent = nullptr);

    static FetchDetail liveFetch(EngineClient& engine);
    // The name with its source tags cut off; the avatar's initials follow it.
    static QString headerName(const PersonInfo& person);
    // The platform as it comes, in a small tag.
    static IdentifierTag* platformBadge(const QString& platform);

    const PersonInfo& person() const { return m_person; }
    const std::optional<PersonDetail>& detail() const { return m_detail; }
    bool isLoading() const { return m_isLoading; }

    // Asks for the person's detail; the body shows the spinner until it answers.
    void load();

    struct IdentifierRowShown {
        IdentifierTag* badge = nullptr;
        QLabel* identifier = nullptr;
        // Absent for an empty type.
        OVLabel* type = nullptr;
    };
    struct MessageShown {
        OVTile* tile = nullptr;
        IdentifierTag* badge = nullptr;
        // Absent for an empty channel name.
        OVParagraph* channel = nullptr;
        OVLabel* age = nullptr;
        OVParagraph* content = nullptr;
    };
    // What is on screen; absent pieces are null or empty.
    struct Shown {
        AvatarView* avatar = nullptr;
        OVLabel* name = nullptr;
        OVButton* close = nullptr;
        OVSpinner* spinner = nullptr;
        OVLabel* failed = nullptr;
        QScrollArea* scroll = nullptr;
        // Messages, Platforms, Identifiers.
        QList<OVLabel*> countValues;
        QWidget* identifiers = nullptr;
        QList<IdentifierRowShown> identifierRows;
        OVLabel* noRecentMessages = nullptr;
        QList<MessageShown> messages;
    };
    const Shown& shown() const { return m_shown; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void apply(const std::optional<PersonDetail>& detail);
    void rebuildBody();
    QWidget* loadedBody(const PersonDetail& detail);
    QWidget* countTile(const QString& value, const QString& label);
    QWidget* identifiersSection(const QList<PersonIdentifierInfo>& identifiers);
    QWidget* recentMessagesSection(const QList<PersonRecentMessage>& messages);
    QWidget* messageTile(const PersonRecentMessage& message);
    void applyAppearance();

    FetchDetail m_fetch;
    PersonInfo m_person;
    std::optional<PersonDetail> m_detail;
    bool m_isLoading = true;
    // Raised by every load and by closing: only the latest load of an open sheet applies.
    int m_load = 0;
    QVBoxLayout* m_bodyLayout = nullptr;
    QWidget* m_body = nullptr;
    Shown m_shown;
};

} // namespace orvane
