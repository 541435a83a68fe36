#pragma once

#include "config/Configuration.h"
#include "foundation/json/Json.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace orvane {

class Defaults;

// One question of a product-fit survey; `question` is also its identity.
struct PMFQuestion {
    QString type;
    QString question;
    std::optional<QStringList> choices;
    std::optional<qint64> scale;
    std::optional<QString> link;

    static json::Decoded<PMFQuestion> decode(const QJsonValue& value);
    bool operator==(const PMFQuestion&) const = default;
};

// A survey from the analytics service's survey list; `id` is also its identity.
struct PMFSurvey {
    QString id;
    QString name;
    QString type;
    QList<PMFQuestion> questions;
    std::optional<QString> endDate; // "end_date"

    static json::Decoded<PMFSurvey> decode(const QJsonValue& value);
    bool operator==(const PMFSurvey&) const = default;
};

// Reads the product-fit surveys straight from the analytics service and publishes the first one
// that still runs and was not answered on this machine.
class PMFSurveyController : public QObject {
    Q_OBJECT
public:
    // The Info.plist of `configuration` names the service's key and host; `defaults` holds the
    // answered surveys.
    PMFSurveyController(const AppConfiguration& configuration, std::shared_ptr<Defaults> defaults,
                        QObject* parent = nullptr);
    ~PMFSurveyController() override;

    // Created on first use on the GUI thread; lives for the whole run.
    static PMFSurveyController& shared();

    const std::optional<PMFSurvey>& activeSurvey() const { return m_activeSurvey; }
    bool isPresented() const { return m_isPresented; }
    QString answeredKey() const { return QStringLiteral("pmf.surveys.answered"); }

    // Starts one read of the survey list and returns at once; overlapping reads are not
    // coordinated, the reply that arrives last decides.
    void fetchSurveys();

    // The first survey not in `answered` and without an end date; none when every one is answered
    // or ended.
    static std::optional<PMFSurvey> chooseSurvey(const QList<PMFSurvey>& surveys, const QStringList& answered);

    // `host` as written followed by "/api/surveys/", with the query item "token"; none when that
    // forms no URL.
    static std::optional<QUrl> surveysURL(const QString& host, const QString& projectKey);

signals:
    void activeSurveyChanged();

private:
    void handleReply(const QByteArray& body);

    AppConfiguration m_configuration;
    std::shared_ptr<Defaults> m_defaults;
    QNetworkAccessManager* m_network;
    std::optional<PMFSurvey> m_activeSurvey;
    bool m_isPresented = false;
};

} // namespace orvane
