/*
 * Fetches the survey list over HTTP, decodes it and keeps one survey to offer. fetchSurveys() gets
 * its address from surveysURL() and sends the request; a body that is not empty goes to
 * handleReply(), which decodes it, reads the answered ids from the defaults, lets chooseSurvey()
 * pick and emits activeSurveyChanged(). A missing key, an empty body or a body that does not
 * decode ends that path early: the survey held before stays in place and no signal is sent.
 */
#include "shell/PMFSurveyController.h"

#include "config/Analytics.h"
#include "config/Configuration.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/json/Fields.h"
#include "foundation/log/Log.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

namespace orvane {

namespace {

// Limits how long the transfer may stand still, not its whole length: a slow reply that keeps
// sending bytes may take longer than this.
constexpr int kSurveyTimeoutMSecs = 5'000;

struct SurveysResponse {
    QList<PMFSurvey> surveys;

    static json::Decoded<SurveysResponse> decode(const QJsonValue& value);
};

const auto kSurveysResponseFields = json::fields<SurveysResponse>(json::required("surveys", &SurveysResponse::surveys));

json::Decoded<SurveysResponse> SurveysResponse::decode(const QJsonValue& value)
{
    return kSurveysResponseFields.decode(value);
}

// The optional entries here and in the survey's table are the std::optional members of the
// structs; change both together.
const auto kPMFQuestionFields = json::fields<PMFQuestion>(json::required("type", &PMFQuestion::type),
                                                          json::required("question", &PMFQuestion::question),
                                                          json::optional("choices", &PMFQuestion::choices),
                                                          json::optional("scale", &PMFQuestion::scale),
                                                          json::optional("link", &PMFQuestion::link));

const auto kPMFSurveyFields = json::fields<PMFSurvey>(json::required("id", &PMFSurvey::id),
                                                      json::required("name", &PMFSurvey::name),
                                                      json::required("type", &PMFSurvey::type),
                                                      json::required("questions", &PMFSurvey::questions),
                                                      json::optional("end_date", &PMFSurvey::endDate));

} // namespace

json::Decoded<PMFQuestion> PMFQuestion::decode(const QJsonValue& value)
{
    return kPMFQuestionFields.decode(value);
}

json::Decoded<PMFSurvey> PMFSurvey::decode(const QJsonValue& value)
{
    return kPMFSurveyFields.decode(value);
}

PMFSurveyController::PMFSurveyController(const AppConfiguration& configuration, std::shared_ptr<Defaults> defaults,
                                         QObject* parent)
    : QObject(parent)
    , m_configuration(configuration)
    , m_defaults(std::move(defaults))
    , m_network(new QNetworkAccessManager(this))
{
}

PMFSurveyController::~PMFSurveyController() = default;

PMFSurveyController& PMFSurveyController::shared()
{
    // A heap object with the application as its parent: it goes when the application object is
    // destroyed, network manager included, and not during static destruction.
    static PMFSurveyController* controller = new PMFSurveyController(AppConfiguration::shared(), Defaults::standard(),
                                                                     QCoreApplication::instance());
    return *controller;
}

std::optional<PMFSurvey> PMFSurveyController::chooseSurvey(const QList<PMFSurvey>& surveys, const QStringList& answered)
{
    const QSet<QString> answeredIDs(answered.cbegin(), answered.cend());
    for (const PMFSurvey& survey : surveys) {
        // An end date rules a survey out by being present; its text is not read. With A answered,
        // B ended and C and D open, the result is C, since list order decides.
        if (!answeredIDs.contains(survey.id) && !survey.endDate)
            return survey;
    }
    return std::nullopt;
}

std::optional<QUrl> PMFSurveyController::surveysURL(const QString& host, const QString& projectKey)
{
    // The host is used exactly as written: a trailing "/" gives a double slash.
    QUrl url(host + QStringLiteral("/api/surveys/"));
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    QUrlQuery query;
    // Encoded beforehand because addQueryItem() leaves a bare "+" as it is, which many servers
    // read as a space: the key "a+b" gives "token=a%2Bb".
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(projectKey)));
    url.setQuery(query);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

void PMFSurveyController::fetchSurveys()
{
    const QString key = analyticsProjectKey(m_configuration);
    if (key.isEmpty())
        return;
    const std::optional<QUrl> url = surveysURL(analyticsHost(m_configuration), key);
    if (!url)
        return;

    QNetworkRequest request(*url);
    request.setTransferTimeout(kSurveyTimeoutMSecs);
    QNetworkReply* reply = m_network->get(request);
    // The reply is owned by the controller's network access: a controller that goes takes its
    // replies along, so a late reply never reaches it.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // Comes before the early return so that both paths free the reply; the deletion waits for
        // the event loop, so the body can still be read below.
        reply->deleteLater();
        // Whatever body arrives is read, whatever the status.
        const QByteArray body = reply->readAll();
        // A request that failed or timed out ends in finished() too, with no body when nothing had
        // arrived.
        if (body.isEmpty())
            return;
        handleReply(body);
    });
}

void PMFSurveyController::handleReply(const QByteArray& body)
{
    const json::Decoded<SurveysResponse> response = json::decodeBytes<SurveysResponse>(body);
    if (!response) {
        systemLog(QStringLiteral("[PMFSurvey] decode failed: ") + response.error().description());
        return;
    }
    const QStringList answered = m_defaults->stringListValue(answeredKey()).value_or(QStringList());
    std::optional<PMFSurvey> choice = chooseSurvey(response->surveys, answered);
    // A reply that finds nothing withdraws the survey shown before.
    m_activeSurvey = std::move(choice);
    // Sent for each list that decodes, even when the choice equals the one before, so the signal
    // alone does not prove a change.
    emit activeSurveyChanged();
}

} // namespace orvane
