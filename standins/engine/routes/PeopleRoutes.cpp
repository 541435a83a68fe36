// People and merges, name suggestions, the contact card with phone verification, text consent, e-mail removal and
// the connections with other users.
#include "EngineService.h"
#include "routes/CodeDelivery.h"
#include "routes/Routes.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace orvane::engine {

namespace {

// Answers people, contact card and consent requests from one generic store of JSON records,
// addressed by user, a kind string such as these, and an id. Merges and name suggestions can be
// decided only while pending, and a decision updates the status together with the person records
// it touches in one transaction. The phone takes two calls: startPhone() stores a digest and sends
// the code, and confirmPhone() checks it and writes the verified number to the contact card.
// consentStatus() reads the same card, so a text consent counts as active only while a verified
// phone is linked.
const QString kPerson = QStringLiteral("person");
const QString kMerge = QStringLiteral("merge");
const QString kNameSuggestion = QStringLiteral("name_suggestion");
const QString kConnection = QStringLiteral("connection");
// An account has one card and one consent record, so these two strings serve as the kind and also
// as the record id.
const QString kContactCard = QStringLiteral("contact_card");
const QString kTextConsent = QStringLiteral("text_consent");
const QString kPending = QStringLiteral("pending");
// The client has to send these strings back exactly; changing one turns away every client that
// still names the old terms.
const QString kSmsConsentVersion = QStringLiteral("sms-code-2026-10-29b");
const QString kTextSuggestionsVersion = QStringLiteral("text-suggestions-2026-10-29");
// In seconds, as it is added to nowSeconds(): a code lives ten minutes.
constexpr qint64 kPhoneCodeLifetime = 600;
constexpr int kPhoneCodeAttempts = 5;
constexpr qint64 kMaxMergePage = 200;

EngineReply personNotFound(const QString& detail)
{
    return errorReply(404, QStringLiteral("not_found"), detail);
}

QJsonObject ok(const QString& status)
{
    return {{QStringLiteral("status"), status}};
}

// A merge side as the pending list shows it.
QJsonObject pendingSide(const QJsonObject& side)
{
    // name is present even if empty, while the other three are copied only when they are strings,
    // so a stored null does not reach the list. person_id is not among them, so a pending side
    // carries no person id.
    QJsonObject out{{QStringLiteral("name"), side.value(QStringLiteral("name")).toString()}};
    for (const char* key : {"platform", "identifier", "type"}) {
        if (side.value(QLatin1String(key)).isString())
            out.insert(QLatin1String(key), side.value(QLatin1String(key)));
    }
    return out;
}

QJsonObject pendingMerge(const QJsonObject& merge)
{
    // Starts from a full copy, so the merge's other fields stay in the reply; only the two sides
    // are replaced by their shorter form.
    QJsonObject out = merge;
    out.insert(QStringLiteral("person_a"), pendingSide(merge.value(QStringLiteral("person_a")).toObject()));
    out.insert(QStringLiteral("person_b"), pendingSide(merge.value(QStringLiteral("person_b")).toObject()));
    return out;
}

// A merge side as the decided list shows it.
QJsonObject decidedSide(const QJsonObject& side)
{
    return {{QStringLiteral("name"), side.value(QStringLiteral("name")).toString()},
            {QStringLiteral("id"), side.value(QStringLiteral("person_id"))}};
}

EngineReply pendingMerges(EngineService& service, const RouteCall& call)
{
    auto merges = service.store().peopleRecords(call.caller->userId, kMerge);
    if (!merges)
        return storageFailure(merges.error());
    QJsonArray out;
    for (const QJsonObject& merge : *merges) {
        if (merge.value(QStringLiteral("status")) == kPending)
            out.append(pendingMerge(merge));
    }
    return jsonReply({{QStringLiteral("pending_merges"), out}});
}

EngineReply merges(EngineService& service, const RouteCall& call)
{
    const QUrlQuery& query = call.request.query;
    const QString status = query.queryItemValue(QStringLiteral("status"), QUrl::FullyDecoded);
    bool limitOK = false;
    bool offsetOK = false;
    // limit is required: a missing one reads as an empty text, which toLongLong() rejects. offset
    // may be left out and counts as 0, and offsetOK is then set by hand below because no parsing
    // happened.
    const qint64 limit = query.queryItemValue(QStringLiteral("limit")).toLongLong(&limitOK);
    const qint64 offset = query.hasQueryItem(QStringLiteral("offset"))
                              ? query.queryItemValue(QStringLiteral("offset")).toLongLong(&offsetOK)
                              : 0;
    if (!query.hasQueryItem(QStringLiteral("offset")))
        offsetOK = true;
    if (!limitOK || limit < 1 || limit > kMaxMergePage || !offsetOK || offset < 0)
        return validationError(
            QStringLiteral("limit (1 to %1) and offset (0 or more) must be whole numbers.").arg(kMaxMergePage));
    auto all = service.store().peopleRecords(call.caller->userId, kMerge);
    if (!all)
        return storageFailure(all.error());
    QList<QJsonObject> matching;
    for (const QJsonObject& merge : *all) {
        // Filtering comes before paging, so offset counts matching merges rather than stored ones.
        // An empty status and "all" both mean no filter.
        if (status.isEmpty() || status == QLatin1String("all") || merge.value(QStringLiteral("status")) == status)
            matching.append(merge);
    }
    QJsonArray page;
    // With 5 matches, limit 2 and offset 2 this takes entries 2 and 3, and has_more is true
    // because 4 is below 5. At offset 4 it takes the last one, and 6 is not below 5. An offset
    // just past the end gives an empty page, not an error.
    for (qint64 i = offset; i < matching.size() && i < offset + limit; ++i) {
        const QJsonObject& merge = matching[i];
        QJsonObject entry{{QStringLiteral("id"), merge.value(QStringLiteral("id"))},
                          {QStringLiteral("person_a"), decidedSide(merge.value(QStringLiteral("person_a")).toObject())},
                          {QStringLiteral("person_b"), decidedSide(merge.value(QStringLiteral("person_b")).toObject())},
                          {QStringLiteral("confidence"), merge.value(QStringLiteral("confidence"))},
                          {QStringLiteral("status"), merge.value(QStringLiteral("status"))}};
        if (merge.value(QStringLiteral("reason")).isString())
            entry.insert(QStringLiteral("reason"), merge.value(QStringLiteral("reason")));
        page.append(entry);
    }
    return jsonReply(
        {{QStringLiteral("merges"), page}, {QStringLiteral("has_more"), offset + limit < matching.size()}});
}

// Folds person B into person A: B's identifiers, platforms and messages join A, and B is gone.
bool foldPersons(EngineStore& store, const QString& userId, const QString& keep, const QString& drop)
{
    auto a = store.peopleRecord(userId, kPerson, keep);
    auto b = store.peopleRecord(userId, kPerson, drop);
    // a and b test whether the reads worked, while *a and *b test whether a person was found. Only
    // a failed read gives false here, so a merge naming a person who is gone can still be
    // accepted.
    if (!a || !b || !*a || !*b)
        return a && b; // a side the store does not know has nothing to fold
    // Starting from A keeps its name and any other field not set below; of B only the identifiers,
    // platforms, messages and count survive.
    QJsonObject person = **a;
    const QJsonObject other = **b;
    QJsonArray identifiers = person.value(QStringLiteral("identifiers")).toArray();
    for (const QJsonValue& v : other.value(QStringLiteral("identifiers")).toArray()) {
        if (!identifiers.contains(v))
            identifiers.append(v);
    }
    QJsonArray platforms = person.value(QStringLiteral("platforms")).toArray();
    for (const QJsonValue& v : other.value(QStringLiteral("platforms")).toArray()) {
        if (!platforms.contains(v))
            platforms.append(v);
    }
    // Messages are joined without the duplicate check used above, and B's follow A's whatever
    // their times.
    QJsonArray messages = person.value(QStringLiteral("recent_messages")).toArray();
    for (const QJsonValue& v : other.value(QStringLiteral("recent_messages")).toArray())
        messages.append(v);
    person.insert(QStringLiteral("identifiers"), identifiers);
    person.insert(QStringLiteral("platforms"), platforms);
    person.insert(QStringLiteral("recent_messages"), messages);
    person.insert(QStringLiteral("message_count"), person.value(QStringLiteral("message_count")).toInteger()
                                                       + other.value(QStringLiteral("message_count")).toInteger());
    // B is deleted only after the merged A has been saved, since && stops at a failed write; the
    // other order could lose B's data. && asks whether each call worked, not whether the delete
    // found a record.
    return store.putPeopleRecord(userId, kPerson, keep, person) && store.deletePeopleRecord(userId, kPerson, drop);
}

EngineReply decideMerge(EngineService& service, const RouteCall& call)
{
    const QJsonValue id = call.body.value(QStringLiteral("merge_id"));
    const QJsonValue accept = call.body.value(QStringLiteral("accept"));
    if (!id.isString() || !accept.isBool())
        return validationError(QStringLiteral("merge_id and accept are required."));
    const QString userId = call.caller->userId;
    auto merge = service.store().peopleRecord(userId, kMerge, id.toString());
    if (!merge)
        return storageFailure(merge.error());
    // Only a pending merge can be decided, so a repeated request gets a 404 and the fold, which
    // adds up the message counts, is not run twice.
    if (!*merge || (*merge)->value(QStringLiteral("status")) != kPending)
        return personNotFound(QStringLiteral("No pending merge with that id."));
    QJsonObject record = **merge;
    // A declined suggestion is listed under the status the app asks for: "dismissed".
    const QString status = accept.toBool() ? QStringLiteral("accepted") : QStringLiteral("dismissed");
    record.insert(QStringLiteral("status"), status);
    // The fold and the new status go into one transaction, because a merge still pending after its
    // fold could be accepted again. The callback reports failure only as false, so the store's own
    // error is not at hand and a general one is built below.
    const bool saved = service.store().transaction([&] {
        if (accept.toBool()
            && !foldPersons(service.store(), userId,
                            record[QStringLiteral("person_a")][QStringLiteral("person_id")].toString(),
                            record[QStringLiteral("person_b")][QStringLiteral("person_id")].toString()))
            return false;
        return service.store().putPeopleRecord(userId, kMerge, id.toString(), record).has_value();
    });
    if (!saved)
        return storageFailure(StoreError{QStringLiteral("the merge could not be saved")});
    QJsonObject reply = ok(status);
    reply.insert(QStringLiteral("merge_id"), id);
    return jsonReply(reply);
}

// A dismissed merge goes back to the pending list; an accepted one cannot be taken apart here.
EngineReply reconsiderMerge(EngineService& service, const RouteCall& call)
{
    const QString id = call.params.value(QStringLiteral("id"));
    auto merge = service.store().peopleRecord(call.caller->userId, kMerge, id);
    if (!merge)
        return storageFailure(merge.error());
    if (!*merge)
        return personNotFound(QStringLiteral("No merge with that id."));
    // An accepted merge has already moved B's data into A and deleted B, so there is nothing to go
    // back to. A merge that is still pending passes and is stored as pending again.
    if ((*merge)->value(QStringLiteral("status")) == QLatin1String("accepted"))
        return errorReply(409, QStringLiteral("already_merged"), QStringLiteral("These people are already merged."));
    QJsonObject record = **merge;
    record.insert(QStringLiteral("status"), kPending);
    if (auto r = service.store().putPeopleRecord(call.caller->userId, kMerge, id, record); !r)
        return storageFailure(r.error());
    return jsonReply(ok(kPending));
}

EngineReply nameSuggestions(EngineService& service, const RouteCall& call)
{
    auto all = service.store().peopleRecords(call.caller->userId, kNameSuggestion);
    if (!all)
        return storageFailure(all.error());
    QJsonArray out;
    // The copy is needed because take() removes status from the object while returning it: the
    // check and the removal are one step, and the list goes out without that key.
    for (QJsonObject suggestion : *all) {
        if (suggestion.take(QStringLiteral("status")) == kPending)
            out.append(suggestion);
    }
    return jsonReply({{QStringLiteral("name_suggestions"), out}});
}

EngineReply decideNameSuggestion(EngineService& service, const RouteCall& call)
{
    const QJsonValue accept = call.body.value(QStringLiteral("accept"));
    if (!accept.isBool())
        return validationError(QStringLiteral("accept is required."));
    const QString userId = call.caller->userId;
    const QString id = call.params.value(QStringLiteral("id"));
    auto suggestion = service.store().peopleRecord(userId, kNameSuggestion, id);
    if (!suggestion)
        return storageFailure(suggestion.error());
    if (!*suggestion || (*suggestion)->value(QStringLiteral("status")) != kPending)
        return personNotFound(QStringLiteral("No pending name suggestion with that id."));
    QJsonObject record = **suggestion;
    const QString status = accept.toBool() ? QStringLiteral("accepted") : QStringLiteral("rejected");
    record.insert(QStringLiteral("status"), status);
    const bool saved = service.store().transaction([&] {
        if (accept.toBool()) {
            const QString personId = record.value(QStringLiteral("person_id")).toString();
            auto person = service.store().peopleRecord(userId, kPerson, personId);
            if (!person)
                return false;
            // A person who no longer exists, for example after being folded into another by a
            // merge, is no failure: the suggestion is still marked accepted and no name is
            // written. Only a failed read or write returns false.
            if (*person) {
                QJsonObject named = **person;
                named.insert(QStringLiteral("display_name"), record.value(QStringLiteral("name")));
                if (!service.store().putPeopleRecord(userId, kPerson, personId, named))
                    return false;
            }
        }
        return service.store().putPeopleRecord(userId, kNameSuggestion, id, record).has_value();
    });
    if (!saved)
        return storageFailure(StoreError{QStringLiteral("the name suggestion could not be saved")});
    return jsonReply(ok(status));
}

// Every person of the account with the name and handles the merges card reads.
EngineReply personsList(EngineService& service, const RouteCall& call)
{
    auto persons = service.store().peopleRecords(call.caller->userId, kPerson);
    if (!persons)
        return storageFailure(persons.error());
    QJsonArray out;
    for (const QJsonObject& person : *persons) {
        // The stored display_name goes out as name. A person without a name or identifiers gets an
        // empty text and an empty list, so both keys are there for the reader.
        out.append(QJsonObject{{QStringLiteral("id"), person.value(QStringLiteral("id"))},
                               {QStringLiteral("name"), person.value(QStringLiteral("display_name")).toString()},
                               {QStringLiteral("identifiers"), person.value(QStringLiteral("identifiers")).toArray()}});
    }
    return jsonReply({{QStringLiteral("persons"), out}});
}

EngineReply personDetail(EngineService& service, const RouteCall& call)
{
    auto person = service.store().peopleRecord(call.caller->userId, kPerson, call.params.value(QStringLiteral("id")));
    if (!person)
        return storageFailure(person.error());
    if (!*person)
        return personNotFound(QStringLiteral("No person with that id."));
    return jsonReply(**person);
}

// The stored card: {"phone": …, "emails": […]}; the discoverability switch is kept with the settings.
std::expected<QJsonObject, StoreError> storedCard(EngineService& service, const QString& userId)
{
    // An account without a card is treated as having an empty one, and emails is made an array in
    // either case, so callers can go through it without checking. No phone key means no phone is
    // linked. Nothing is written here; the defaults reach the store only when a caller saves the
    // card.
    auto card = service.store().peopleRecord(userId, kContactCard, kContactCard);
    if (!card)
        return std::unexpected(card.error());
    QJsonObject out = card->value_or(QJsonObject{});
    if (!out.value(QStringLiteral("emails")).isArray())
        out.insert(QStringLiteral("emails"), QJsonArray());
    return out;
}

EngineReply contactCard(EngineService& service, const RouteCall& call)
{
    auto card = storedCard(service, call.caller->userId);
    auto discoverable = service.store().discoverable(call.caller->userId);
    if (!card || !discoverable)
        return storageFailure(!card ? card.error() : discoverable.error());
    QJsonObject reply = *card;
    reply.insert(QStringLiteral("discoverability_enabled"), *discoverable);
    return jsonReply(reply);
}

// "+" and 8 to 15 digits, spaces and dashes dropped.
std::optional<QString> normalisedPhone(const QJsonValue& value)
{
    // The number may come with spaces or dashes: +1 415-555-0123 becomes +14155550123, which has
    // 11 digits. Brackets and dots are not dropped and make the match fail, as does a number
    // without the plus. Starting, confirming and unlinking all go through here, so they compare
    // one form. The pattern is static and so is built once.
    static const QRegularExpression form(QStringLiteral("^\\+[0-9]{8,15}$"));
    if (!value.isString())
        return std::nullopt;
    QString phone = value.toString();
    phone.remove(u' ').remove(u'-');
    if (!form.match(phone).hasMatch())
        return std::nullopt;
    return phone;
}

// An HMAC-SHA256 under the store's token secret, so the stored value is not the code itself. The
// phone is part of the input, which ties a code to the number it was sent to; startPhone() and
// confirmPhone() must both pass the normalised form or the digests differ. Replacing the secret
// makes codes already sent stop matching.
QByteArray phoneCodeDigest(const EngineService& service, const QString& phone, const QString& code)
{
    return QMessageAuthenticationCode::hash((phone + u'\n' + code).toUtf8(), service.store().tokenSecret(),
                                            QCryptographicHash::Sha256);
}

EngineReply invalidPhone()
{
    return validationError(QStringLiteral("Enter a mobile number with its country code, like +14155550123."));
}

EngineReply startPhone(EngineService& service, const RouteCall& call)
{
    const auto phone = normalisedPhone(call.body.value(QStringLiteral("phone")));
    if (!phone)
        return invalidPhone();
    if (call.body.value(QStringLiteral("consent")) != kSmsConsentVersion)
        return validationError(QStringLiteral("consent must name the current SMS terms."));
    // bounded(1000000) gives 0 to 999,999, and the padding keeps it at six digits: 42 becomes
    // 000042. The code is digested as text, so it has to be typed with those zeros.
    const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10,
                                                  QLatin1Char('0'));
    const qint64 expiresAt = service.nowSeconds() + kPhoneCodeLifetime;
    // The digest is stored before the code goes out, so after a failed write no code is sent that
    // could never be confirmed. The closing 0 starts the count of wrong attempts.
    if (auto r = service.store().putPhoneCode(call.caller->userId,
                                              {*phone, phoneCodeDigest(service, *phone, code), expiresAt, 0});
        !r)
        return storageFailure(r.error());
    deliverCode(service, QStringLiteral("phone"), *phone, code, expiresAt);
    return jsonReply({{QStringLiteral("sent"), true}, {QStringLiteral("phone"), *phone}});
}

EngineReply confirmPhone(EngineService& service, const RouteCall& call)
{
    const auto phone = normalisedPhone(call.body.value(QStringLiteral("phone")));
    const QJsonValue code = call.body.value(QStringLiteral("code"));
    if (!phone)
        return invalidPhone();
    if (!code.isString() || code.toString().isEmpty())
        return validationError(QStringLiteral("Enter the code from the text message."));
    const QString userId = call.caller->userId;
    auto pending = service.store().phoneCode(userId);
    if (!pending)
        return storageFailure(pending.error());
    // The same answer covers no code, another number, an expired code, too many attempts and a
    // wrong code, so the caller is not told which it was.
    const EngineReply refused = errorReply(400, QStringLiteral("invalid_code"),
                                           QStringLiteral("That code is invalid or expired. Request a new code."));
    // A code still counts in the second it expires, as only a smaller expiresAt is refused. Once
    // attempts has reached 5 even the right code is refused, until startPhone() stores a new one
    // with the count at 0. Refusals here do not raise the count.
    if (!*pending || (*pending)->phone != *phone || (*pending)->expiresAt < service.nowSeconds()
        || (*pending)->attempts >= kPhoneCodeAttempts)
        return refused;
    const QByteArray digest = phoneCodeDigest(service, *phone, code.toString());
    if ((*pending)->codeHash != digest) {
        // The wrong attempt is recorded before the refusal; if that fails the caller gets a
        // storage failure instead.
        if (auto r = service.store().countPhoneCodeAttempt(userId); !r)
            return storageFailure(r.error());
        return refused;
    }
    auto card = storedCard(service, userId);
    if (!card)
        return storageFailure(card.error());
    const QDateTime now = QDateTime::fromSecsSinceEpoch(service.nowSeconds(), Qt::UTC);
    // insert() replaces a phone that was linked before, so a card holds one number at most.
    // consentStatus() looks at the verified flag set here.
    card->insert(QStringLiteral("phone"), QJsonObject{{QStringLiteral("identifier"), *phone},
                                                      {QStringLiteral("verified"), true},
                                                      {QStringLiteral("verified_at"), now.toString(Qt::ISODate)}});
    // Deleting the code together with saving the card makes it good for one use; if either fails,
    // the phone is not reported as verified.
    const bool saved = service.store().transaction([&] {
        return service.store().putPeopleRecord(userId, kContactCard, kContactCard, *card)
               && service.store().deletePhoneCode(userId);
    });
    if (!saved)
        return storageFailure(StoreError{QStringLiteral("the phone could not be saved")});
    return jsonReply({{QStringLiteral("verified"), true}, {QStringLiteral("phone"), *phone}});
}

EngineReply unlinkPhone(EngineService& service, const RouteCall& call)
{
    const auto phone = normalisedPhone(call.body.value(QStringLiteral("phone")));
    if (!phone)
        return invalidPhone();
    auto card = storedCard(service, call.caller->userId);
    if (!card)
        return storageFailure(card.error());
    // Indexing a card without a phone gives undefined, which does not equal the number, so
    // unlinking a number that is not linked changes nothing and answers removed as false.
    const bool linked = card->value(QStringLiteral("phone"))[QStringLiteral("identifier")] == *phone;
    if (linked) {
        card->remove(QStringLiteral("phone"));
        if (auto r = service.store().putPeopleRecord(call.caller->userId, kContactCard, kContactCard, *card); !r)
            return storageFailure(r.error());
    }
    return jsonReply({{QStringLiteral("removed"), linked}});
}

EngineReply removeEmail(EngineService& service, const RouteCall& call)
{
    const QJsonValue email = call.body.value(QStringLiteral("email"));
    if (!email.isString() || email.toString().trimmed().isEmpty())
        return validationError(QStringLiteral("email is required."));
    const QString wanted = email.toString().trimmed().toLower();
    auto card = storedCard(service, call.caller->userId);
    if (!card)
        return storageFailure(card.error());
    QJsonArray emails = card->value(QStringLiteral("emails")).toArray();
    for (qsizetype i = 0; i < emails.size(); ++i) {
        const QJsonObject entry = emails[i].toObject();
        if (entry.value(QStringLiteral("identifier")).toString().toLower() != wanted)
            continue;
        // The refusal comes in the status field of a normal reply, not as an error reply, and so
        // does the not_found at the end; a caller has to read status to know whether the address
        // went.
        if (entry.value(QStringLiteral("is_primary")).toBool())
            return jsonReply({{QStringLiteral("status"), QStringLiteral("refused")},
                              {QStringLiteral("detail"), QStringLiteral("The sign-in address can't be removed.")}});
        // Removing inside the loop works because the function returns before the next step. emails
        // is a copy, so it has to be put back into the card before saving.
        emails.removeAt(i);
        card->insert(QStringLiteral("emails"), emails);
        if (auto r = service.store().putPeopleRecord(call.caller->userId, kContactCard, kContactCard, *card); !r)
            return storageFailure(r.error());
        return jsonReply(ok(QStringLiteral("removed")));
    }
    return jsonReply({{QStringLiteral("status"), QStringLiteral("not_found")},
                      {QStringLiteral("error"), QStringLiteral("not found")}});
}

// What the account agreed to, with `active` following the consent and a verified phone.
std::expected<QJsonObject, StoreError> consentStatus(EngineService& service, const QString& userId)
{
    auto stored = service.store().peopleRecord(userId, kTextConsent, kTextConsent);
    auto card = storedCard(service, userId);
    if (!stored || !card)
        return std::unexpected(!stored ? stored.error() : card.error());
    QJsonObject status = stored->value_or(QJsonObject{});
    const QJsonObject phone = card->value(QStringLiteral("phone")).toObject();
    const bool consented = status.value(QStringLiteral("consented")).toBool();
    const bool verified = phone.value(QStringLiteral("verified")).toBool();
    // active is worked out at each read and not stored: unlinking the phone makes it false without
    // touching the consent, and verifying one again makes it true. offered is always true here.
    QJsonObject out{{QStringLiteral("offered"), true},
                    {QStringLiteral("consented"), consented},
                    {QStringLiteral("texted_line"), status.value(QStringLiteral("texted_line")).toBool()},
                    {QStringLiteral("opted_out"), status.value(QStringLiteral("opted_out")).toBool()},
                    {QStringLiteral("active"), consented && verified}};
    if (phone.value(QStringLiteral("identifier")).isString())
        out.insert(QStringLiteral("phone"), phone.value(QStringLiteral("identifier")));
    for (const char* key : {"line", "provider"}) {
        if (status.value(QLatin1String(key)).isString())
            out.insert(QLatin1String(key), status.value(QLatin1String(key)));
    }
    return out;
}

EngineReply textConsent(EngineService& service, const RouteCall& call)
{
    auto status = consentStatus(service, call.caller->userId);
    return status ? jsonReply(*status) : storageFailure(status.error());
}

EngineReply setTextConsent(EngineService& service, const RouteCall& call, bool consent)
{
    const QString userId = call.caller->userId;
    // Consenting is a POST with a JSON body; withdrawing is a DELETE whose route ignores the body,
    // so there source comes from the query. A query without it gives an empty text, which the next
    // check refuses.
    const QJsonValue source = consent ? call.body.value(QStringLiteral("source"))
                                      : QJsonValue(call.request.query.queryItemValue(QStringLiteral("source"),
                                                                                     QUrl::FullyDecoded));
    if (!source.isString() || source.toString().isEmpty())
        return validationError(QStringLiteral("source is required."));
    if (consent && call.body.value(QStringLiteral("version")) != kTextSuggestionsVersion)
        return validationError(QStringLiteral("version must name the current terms."));
    auto stored = service.store().peopleRecord(userId, kTextConsent, kTextConsent);
    if (!stored)
        return storageFailure(stored.error());
    // Starting from the stored record keeps texted_line, line and provider. consented and
    // opted_out are set as opposites in the same write; with no record stored, both read as false.
    QJsonObject record = stored->value_or(QJsonObject{});
    record.insert(QStringLiteral("consented"), consent);
    record.insert(QStringLiteral("opted_out"), !consent);
    record.insert(QStringLiteral("source"), source);
    if (auto r = service.store().putPeopleRecord(userId, kTextConsent, kTextConsent, record); !r)
        return storageFailure(r.error());
    // Reads the record back through textConsent(), so the reply has the same shape as the GET,
    // with active worked out from the phone.
    return textConsent(service, call);
}

EngineReply connections(EngineService& service, const RouteCall& call)
{
    auto all = service.store().peopleRecords(call.caller->userId, kConnection);
    if (!all)
        return storageFailure(all.error());
    QJsonArray out;
    for (const QJsonObject& c : *all)
        out.append(c);
    return jsonReply({{QStringLiteral("connections"), out}});
}

EngineReply removeConnection(EngineService& service, const RouteCall& call)
{
    const QJsonValue peer = call.body.value(QStringLiteral("peer_user_id"));
    const QJsonValue reason = call.body.value(QStringLiteral("reason"));
    if (!peer.isString() || peer.toString().isEmpty() || (!reason.isUndefined() && !reason.isString()))
        return validationError(QStringLiteral("peer_user_id is required and reason must be a text."));
    // Connections are stored under the other user's id, which is why peer_user_id works as the
    // record id. Only the record under the caller's account is deleted here.
    auto removed = service.store().deletePeopleRecord(call.caller->userId, kConnection, peer.toString());
    if (!removed)
        return storageFailure(removed.error());
    if (!*removed)
        return personNotFound(QStringLiteral("No connection with that user."));
    return jsonReply(ok(QStringLiteral("removed")));
}

} // namespace

void registerPeopleRoutes(EngineService& service)
{
    // The app sends the "/persons", "/user" and "/cross_tenant" families under "/api/v1". Fixed paths come before
    // "/persons/{id}", which would match them too.
    RouteTable& t = service.routes();
    // The returned callable copies the handler pointer but refers to the service, so the service
    // has to outlive the routes registered below.
    const auto route = [&service](EngineReply (*handler)(EngineService&, const RouteCall&)) {
        return [&service, handler](const RouteCall& call) { return handler(service, call); };
    };
    const QString persons = QStringLiteral("/api/v1/persons");
    const QString consent = QStringLiteral("/api/v1/text_consent/suggestions");
    t.add(
        {"GET", persons + QStringLiteral("/pending-merges"), Access::Bearer, BodyKind::Ignored, route(pendingMerges)});
    t.add({"GET", persons + QStringLiteral("/merges"), Access::Bearer, BodyKind::Ignored, route(merges)});
    t.add({"POST", persons + QStringLiteral("/merge"), Access::Bearer, BodyKind::JsonObject, route(decideMerge)});
    t.add({"POST", persons + QStringLiteral("/merges/{id}/reconsider"), Access::Bearer, BodyKind::Ignored,
           route(reconsiderMerge)});
    t.add({"GET", persons + QStringLiteral("/name-suggestions"), Access::Bearer, BodyKind::Ignored,
           route(nameSuggestions)});
    t.add({"POST", persons + QStringLiteral("/name-suggestions/{id}"), Access::Bearer, BodyKind::JsonObject,
           route(decideNameSuggestion)});
    t.add({"GET", persons + QStringLiteral("/list"), Access::Bearer, BodyKind::Ignored, route(personsList)});
    t.add({"GET", persons + QStringLiteral("/{id}"), Access::Bearer, BodyKind::Ignored, route(personDetail)});
    t.add({"GET", QStringLiteral("/api/v1/user/contact_card"), Access::Bearer, BodyKind::Ignored, route(contactCard)});
    t.add({"POST", QStringLiteral("/api/v1/user/remove_email"), Access::Bearer, BodyKind::JsonObject,
           route(removeEmail)});
    t.add({"POST", QStringLiteral("/api/v1/messaging/phone/start"), Access::Bearer, BodyKind::JsonObject,
           route(startPhone)});
    t.add({"POST", QStringLiteral("/api/v1/messaging/phone/confirm"), Access::Bearer, BodyKind::JsonObject,
           route(confirmPhone)});
    t.add({"POST", QStringLiteral("/api/v1/messaging/phone/unlink"), Access::Bearer, BodyKind::JsonObject,
           route(unlinkPhone)});
    t.add({"GET", consent, Access::Bearer, BodyKind::Ignored, route(textConsent)});
    // setTextConsent() takes a third argument, so route() cannot wrap it; these two lambdas pass
    // true for the POST and false for the DELETE.
    t.add({"POST", consent, Access::Bearer, BodyKind::JsonObject,
           [&service](const RouteCall& call) { return setTextConsent(service, call, true); }});
    t.add({"DELETE", consent, Access::Bearer, BodyKind::Ignored,
           [&service](const RouteCall& call) { return setTextConsent(service, call, false); }});
    t.add({"GET", QStringLiteral("/api/v1/cross_tenant/connections"), Access::Bearer, BodyKind::Ignored,
           route(connections)});
    t.add({"POST", QStringLiteral("/api/v1/cross_tenant/remove_connection"), Access::Bearer, BodyKind::JsonObject,
           route(removeConnection)});
}

} // namespace orvane::engine
