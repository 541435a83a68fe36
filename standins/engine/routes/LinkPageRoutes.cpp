// Link's own web pages, as the stand-in serves them on a listener of their own: the device page, where the user enters
// the phrase a device shows and approves or refuses its connection, and each spend's page, where the user approves or
// declines a payment. Plain forms; nothing is approved unless the user presses Approve.
#include "EngineService.h"
#include "routes/LinkQuestions.h"
#include "routes/Routes.h"

#include <QUrlQuery>

namespace orvane::engine {

namespace {

// The fields of a form the browser sent (or of the query, for a link).
QUrlQuery formOf(const EngineRequest& request)
{
    // A link carries its fields in the address, so any method but POST reads the query that came
    // with the request.
    if (request.method != "POST")
        return request.query;
    // A form body encodes spaces as "+", which the query parser keeps as it is.
    QByteArray body = request.body;
    // This must come before the decoding: "amber+birch" becomes "amber%20birch" and later reads as
    // "amber birch". A plus the user really typed arrives as %2B, so it is not touched here.
    body.replace('+', "%20");
    return QUrlQuery(QString::fromUtf8(body));
}

// A missing field reads as an empty string, the same as one left blank, so callers must treat
// empty as "not given".
QString fieldOf(const QUrlQuery& form, const QString& name)
{
    return form.queryItemValue(name, QUrl::FullyDecoded);
}

// Wraps content in the shared page frame. The title is escaped here, but content goes in as it is,
// so callers must escape whatever came from a user or the store before passing it.
EngineReply linkPage(int status, const QString& title, const QString& content)
{
    EngineReply reply;
    reply.status = status;
    reply.setHeader("Content-Type", "text/html; charset=utf-8");
    // A question's state changes with time and with each answer, so the browser must not show a
    // kept copy of a page.
    reply.setHeader("Cache-Control", "no-store");
    // Both values go in with one call to arg, which fills the places in a single pass. A "%1"
    // inside the content therefore stays as text.
    reply.body = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>%1 · Link</title></head>"
                                "<body><p><strong>Link</strong></p><h1>%1</h1>%2</body></html>")
                     .arg(title.toHtmlEscaped(), content)
                     .toUtf8();
    return reply;
}

// The phrase form, filled with what was typed before. Escaping also covers quotes, so the text
// can't end the value attribute early.
QString phraseForm(const QString& typed)
{
    return QStringLiteral("<form action=\"/device\" method=\"post\">"
                          "<label>Phrase <input name=\"phrase\" value=\"%1\" autocomplete=\"off\" autofocus></label> "
                          "<button type=\"submit\">Continue</button></form>")
        .arg(typed.toHtmlEscaped());
}

// The two buttons share the name "answer", and the browser sends the value of the one pressed,
// which answerInForm reads. The button labels are not escaped, so pass fixed text only.
QString answerForm(const QString& action, const QString& question, const QString& approve, const QString& refuse)
{
    return QStringLiteral("<form action=\"%1\" method=\"post\"><input type=\"hidden\" name=\"question\" value=\"%2\">"
                          "<button type=\"submit\" name=\"answer\" value=\"approve\">%3</button> "
                          "<button type=\"submit\" name=\"answer\" value=\"refuse\">%4</button></form>")
        .arg(action.toHtmlEscaped(), question.toHtmlEscaped(), approve, refuse);
}

// Why a question can no longer be answered, as a page.
EngineReply endedPage(const QString& answer)
{
    // Expects a word from linkAnswerOf other than "waiting", or the plain "answered" from
    // answerPage. Every word but "expired" is put into the sentence below, as in "It was refused
    // already."
    if (answer == QLatin1String("expired"))
        return linkPage(410, QStringLiteral("This request has expired"),
                        QStringLiteral("<p>Nobody answered in time, so nothing was approved. Start again in "
                                       "Nembry.</p>"));
    return linkPage(409, QStringLiteral("This request was answered"),
                    QStringLiteral("<p>It was %1 already.</p>").arg(answer.toHtmlEscaped()));
}

// A page Link no longer has: asked again since (a restart, a second try), or never asked.
EngineReply goBackPage()
{
    return linkPage(404, QStringLiteral("This request is no longer open"),
                    QStringLiteral("<p>Link has no open request at this address, so nothing was approved here. Go "
                                   "back to Nembry: if it still waits for you, press Approve in Link there to open "
                                   "the current request.</p>"));
}

// Takes the service and the call without using them, so that it has the same signature as the
// other handlers and fits the wrapper in registerLinkPageRoutes.
EngineReply devicePage(EngineService&, const RouteCall&)
{
    return linkPage(200, QStringLiteral("Connect a device"),
                    QStringLiteral("<p>Enter the phrase the device shows.</p>") + phraseForm(QString()));
}

// The phrase entered: the device it names, and the question whether it may use the wallet.
EngineReply devicePhraseEntered(EngineService& service, const RouteCall& call)
{
    const QString typed = fieldOf(formOf(call.request), QStringLiteral("phrase"));
    // The result has two layers: an error when the store fails, and an empty value when no waiting
    // device has this phrase. They are checked in that order below.
    auto question = service.store().waitingDeviceApproval(normalisedLinkPhrase(typed), service.nowSeconds());
    if (!question)
        return storageFailure(question.error());
    // The form comes back with the typed text in it, so the user can correct one word instead of
    // entering all three again.
    if (!*question)
        return linkPage(404, QStringLiteral("Connect a device"),
                        QStringLiteral("<p>That phrase doesn't match a device waiting for Link. Check the phrase in "
                                       "Nembry and try again.</p>")
                            + phraseForm(typed));
    auto user = service.store().userById((*question)->userId);
    if (!user)
        return storageFailure(user.error());
    // An account that isn't found leaves the wallet name blank; the question can still be
    // answered.
    const QString wallet = *user ? (**user).email : QString();
    // Showing the question changes nothing. Its id travels in the hidden field, and deviceAnswered
    // looks the question up again when the form comes back.
    return linkPage(200, QStringLiteral("Connect Nembry on this computer?"),
                    QStringLiteral("<p>Nembry will be able to ask your Link wallet %1 for a one-time card for each "
                                   "purchase you approve. Your card details stay in Link.</p>")
                            .arg(wallet.toHtmlEscaped())
                        + answerForm(QStringLiteral("/device/answer"), (*question)->id, QStringLiteral("Approve"),
                                     QStringLiteral("Refuse")));
}

// The question the form names, when it is one of `kind` still waiting; otherwise the page that says why not.
std::expected<LinkApprovalRow, EngineReply> waitingQuestion(EngineService& service, const QString& id,
                                                            LinkApprovalRow::Kind kind)
{
    auto question = service.store().linkApproval(id);
    if (!question)
        return std::unexpected(storageFailure(question.error()));
    // An empty id covers a form without the field. The kind must match too, so a spend's id can't
    // be answered through the device form, nor a device's on a spend page.
    if (id.isEmpty() || !*question || (*question)->kind != kind)
        return std::unexpected(goBackPage());
    // An answer counts before the expiry time does: a question approved in time and opened again
    // after its expiry gives the 409 page, not the 410 one.
    const QString answer = linkAnswerOf(**question, service.nowSeconds());
    if (answer != QLatin1String("waiting"))
        return std::unexpected(endedPage(answer));
    return **question;
}

// The answer from the form: true for Approve, false for Refuse, none for anything else.
std::optional<bool> answerInForm(const QUrlQuery& form)
{
    const QString answer = fieldOf(form, QStringLiteral("answer"));
    if (answer == QLatin1String("approve"))
        return true;
    if (answer == QLatin1String("refuse"))
        return false;
    return std::nullopt;
}

EngineReply answerPage(EngineService& service, const LinkApprovalRow& question, std::optional<bool> approved,
                       const QString& yes, const QString& no)
{
    // Checked before anything is written, so a form without a clear answer leaves the question
    // waiting and the user can still choose.
    if (!approved)
        return linkPage(400, QStringLiteral("Choose an answer"), QStringLiteral("<p>Approve or refuse.</p>"));
    auto taken = answerLinkQuestion(service, question, *approved);
    if (!taken)
        return taken.error();
    // The question was waiting when waitingQuestion read it, but another request, such as a second
    // tab, can answer it before this one. The store then reports false, without saying which
    // answer won.
    if (!*taken)
        return endedPage(QStringLiteral("answered"));
    // By now the answer and what it grants are both saved, so the page can state the result as
    // done.
    return linkPage(
        200, *approved ? QStringLiteral("Approved") : QStringLiteral("Refused"),
        QStringLiteral("<p>%1 You can close this page and go back to Nembry.</p>").arg(*approved ? yes : no));
}

EngineReply deviceAnswered(EngineService& service, const RouteCall& call)
{
    const QUrlQuery form = formOf(call.request);
    // The address "/device/answer" names no question, so the id comes from the form's hidden
    // field.
    auto question = waitingQuestion(service, fieldOf(form, QStringLiteral("question")), LinkApprovalRow::Kind::device);
    if (!question)
        return question.error();
    return answerPage(service, *question, answerInForm(form),
                      QStringLiteral("Nembry is connected to your Link wallet."),
                      QStringLiteral("Nothing was connected."));
}

EngineReply spendPage(EngineService& service, const RouteCall& call)
{
    const QString id = call.params.value(QStringLiteral("id"));
    auto question = waitingQuestion(service, id, LinkApprovalRow::Kind::spend);
    if (!question)
        return question.error();
    const QJsonObject& detail = question->detail;
    // Each value is escaped as it is read. A missing key, or a value that isn't a JSON string,
    // gives empty text, so the amount has to be stored as a string.
    const auto text = [&](const char* key) { return detail.value(QLatin1String(key)).toString().toHtmlEscaped(); };
    // With up_to set and an amount of "25.00" this reads "Up to $25.00"; without up_to it reads
    // "$25.00".
    const QString amount = (detail.value(QStringLiteral("up_to")).toBool() ? QStringLiteral("Up to $")
                                                                           : QStringLiteral("$"))
                           + text("amount");
    // The three values are filled in together, so a product name holding "%2" is not filled again.
    // The form is joined on afterwards.
    return linkPage(200, QStringLiteral("Approve a payment"),
                    QStringLiteral("<p>Nembry asks to pay for %1 at %2.</p><p><strong>%3</strong> from your Link "
                                   "wallet, once, tax and shipping included.</p>")
                            .arg(text("product"), text("store"), amount)
                        + answerForm(QStringLiteral("/spend/") + id, id, QStringLiteral("Approve"),
                                     QStringLiteral("Decline")));
}

EngineReply spendAnswered(EngineService& service, const RouteCall& call)
{
    const QUrlQuery form = formOf(call.request);
    // The id comes from the address here, as it does when the page is shown; the form's hidden
    // field is not read.
    auto question = waitingQuestion(service, call.params.value(QStringLiteral("id")), LinkApprovalRow::Kind::spend);
    if (!question)
        return question.error();
    return answerPage(service, *question, answerInForm(form), QStringLiteral("The payment is approved."),
                      QStringLiteral("Nothing was paid."));
}

} // namespace

void registerLinkPageRoutes(EngineService& service)
{
    RouteTable& t = service.linkPages();
    // Turns a plain handler into the callable the table stores. It keeps a reference to the
    // service, which must outlive the table's routes, and its own copy of the handler pointer.
    const auto page = [&service](EngineReply (*handler)(EngineService&, const RouteCall&)) {
        return [&service, handler](const RouteCall& call) { return handler(service, call); };
    };
    // The handlers on these routes don't read a caller: the account is the one recorded in the
    // question. Bodies are forms rather than JSON, and formOf reads them from the raw request.
    t.add({"GET", QStringLiteral("/device"), Access::Public, BodyKind::Ignored, page(devicePage)});
    t.add({"POST", QStringLiteral("/device"), Access::Public, BodyKind::Ignored, page(devicePhraseEntered)});
    t.add({"POST", QStringLiteral("/device/answer"), Access::Public, BodyKind::Ignored, page(deviceAnswered)});
    t.add({"GET", QStringLiteral("/spend/{id}"), Access::Public, BodyKind::Ignored, page(spendPage)});
    t.add({"POST", QStringLiteral("/spend/{id}"), Access::Public, BodyKind::Ignored, page(spendAnswered)});
}

} // namespace orvane::engine
