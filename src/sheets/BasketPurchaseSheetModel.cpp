/*
 * Takes the basket's lines through checkout together. Opening carts and texting links share one
 * path: startRuns asks for the missing runs, waits until all of those requests have answered and
 * goes on to askForLinks, which fetches the links and hands them to the caller's continuation. The
 * working flag is set along the way so that a second action cannot start beside the first, and
 * texting sets it once more while its texts go out. Listeners learn of new state through the
 * changed signal. An account change along the way ends the action without a message.
 */
#include "sheets/BasketPurchaseSheetModel.h"

#include "agent/SafeURLOpener.h"
#include "commerce/CommerceBasketLink.h"
#include "commerce/CommerceRun.h"
#include "engine/AccountGuard.h"
#include "engine/EngineClient.h"
#include "engine/Suggestion.h"
#include "foundation/queue/GuiTurn.h"
#include "session/JwtClaims.h"
#include "sheets/CommercePurchaseSheetModel.h"

#include <QUrl>

namespace orvane {

namespace {

using BasketPresentation::LineStatus;

const QString kTextPrefix = QStringLiteral("Nembry purchase link: ");
// Shared by the singular and plural messages in sendNext; it starts with a space because it is
// joined straight onto "link" or "links".
const QString kSentTail = QStringLiteral(" to your phone. Each works once, for 24 hours.");

// QObjects shared by pointers go once the event loop is back: the last holder may be one of their own slots.
template <class T>
std::shared_ptr<T> laterDeleted(T* object)
{
    return std::shared_ptr<T>(object, [](T* o) { o->deleteLater(); });
}

} // namespace

// One text after another to one handle; holds the model until the last has reported.
struct BasketPurchaseSheetModel::TextingBatch {
    std::shared_ptr<BasketPurchaseSheetModel> model;
    QStringList texts;
    QString handle;
    // Index of the next text to send; once it equals the number of texts, the batch is finished.
    qsizetype next = 0;
    // Stays true after one failure: the remaining texts still go, but the final message reports
    // the trouble.
    bool failed = false;
};

BasketPresentation::LineStatus BasketPurchaseSheetModel::Line::status() const
{
    // Asked before the load state, so a line whose selection is being refreshed reads as loading
    // even when its state is already ready. That also takes it out of readyLines for the time
    // being.
    if (sheet->isRefreshingSelection())
        return LineStatus::loading;
    switch (sheet->state().kind) {
    case PurchaseBlockModel::LoadState::Kind::loading:
        return LineStatus::loading;
    case PurchaseBlockModel::LoadState::Kind::failed:
        return LineStatus::unavailable;
    case PurchaseBlockModel::LoadState::Kind::ready:
        break;
    }
    // Reached only in the ready state, so from here the answer depends on what the sheet has
    // prepared.
    return BasketPresentation::status(true, false, sheet->prepared());
}

BasketPurchaseSheetModel::Dependencies BasketPurchaseSheetModel::Dependencies::live()
{
    Dependencies deps;
    deps.client = &EngineClient::shared();
    deps.makeSheet = [](const Suggestion& suggestion) {
        return std::make_unique<CommercePurchaseSheetModel>(suggestion);
    };
    deps.signedInAccount = [] { return currentSessionAccount(); };
    deps.textingEnabled = [](const std::optional<QString>& account) { return PurchaseLinkDelivery::canText(account); };
    deps.textingHandle = [](const std::optional<QString>& account) { return PurchaseLinkDelivery::handle(account); };
    deps.send = [](const QString& text, const QString& handle, PurchaseLinkDelivery::SendCompletion completion) {
        PurchaseLinkDelivery::send(text, handle, std::move(completion));
    };
    return deps;
}

BasketPurchaseSheetModel::BasketPurchaseSheetModel(const QString& title, Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
    , m_title(title)
{
}

std::shared_ptr<BasketPurchaseSheetModel> BasketPurchaseSheetModel::make(const QList<BasketItem>& items,
                                                                         const QString& title,
                                                                         Dependencies dependencies)
{
    // The model has to be owned by a shared pointer from the start: startRuns and askForLinks call
    // weak_from_this, and textLinks calls shared_from_this, which throws without such an owner.
    auto model = laterDeleted(new BasketPurchaseSheetModel(title, std::move(dependencies)));
    for (const BasketItem& item : items) {
        auto line = std::make_shared<Line>();
        line->id = item.suggestion.id;
        line->item = item;
        // Releasing the unique pointer moves ownership to one that ends in deleteLater, so the
        // sheet is not destroyed while one of its own signals is still being delivered.
        line->sheet = laterDeleted(model->m_dependencies.makeSheet(item.suggestion).release());
        // The basket is the receiver: the forwarding ends with it.
        connect(line->sheet.get(), &PurchaseBlockModel::changed, model.get(), &BasketPurchaseSheetModel::changed);
        model->m_lines.append(std::move(line));
    }
    return model;
}

bool BasketPurchaseSheetModel::isUserMidPurchase() const
{
    // The basket's own action counts even when no single line is in the middle of anything.
    if (m_isWorking)
        return true;
    for (const LinePtr& line : m_lines) {
        if (line->sheet && line->sheet->isUserMidPurchase())
            return true;
    }
    return false;
}

QList<BasketPurchaseSheetModel::LinePtr> BasketPurchaseSheetModel::readyLines() const
{
    // Worked out afresh at each call and in basket order; two calls can differ when a line
    // finishes loading in between.
    QList<LinePtr> ready;
    for (const LinePtr& line : m_lines) {
        if (line->status() == LineStatus::ready)
            ready.append(line);
    }
    return ready;
}

bool BasketPurchaseSheetModel::textingAvailable() const
{
    return availableTextingHandle().has_value();
}

std::optional<QString> BasketPurchaseSheetModel::availableTextingHandle() const
{
    // The account is read once and used for both questions, so the switch and the handle belong to
    // the same user.
    const std::optional<QString> account = m_dependencies.signedInAccount();
    if (!m_dependencies.textingEnabled(account))
        return std::nullopt;
    QString handle = m_dependencies.textingHandle(account);
    if (handle.isEmpty())
        return std::nullopt;
    return handle;
}

void BasketPurchaseSheetModel::findItems()
{
    for (const LinePtr& line : m_lines)
        line->sheet->loadIntent();
}

void BasketPurchaseSheetModel::remove(const Line& line)
{
    // Copied first, because removing the line from the list may free the object that the argument
    // refers to.
    const QString id = line.id;
    if (line.item.remove)
        line.item.remove();
    // Matches by id, so lines with the same id leave together.
    m_lines.removeIf([&id](const LinePtr& shown) { return shown->id == id; });
    // Cleared directly instead of through setMessage, so one changed signal covers both the
    // shorter list and the missing message.
    m_message.reset();
    emit changed();
    // Comes last, after listeners have seen the empty list: taking out the last line closes the
    // sheet.
    if (m_lines.isEmpty() && m_onClose)
        m_onClose();
}

void BasketPurchaseSheetModel::setWorking(bool working)
{
    if (m_isWorking == working)
        return;
    m_isWorking = working;
    emit changed();
}

void BasketPurchaseSheetModel::setMessage(const std::optional<QString>& message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit changed();
}

void BasketPurchaseSheetModel::startRuns(bool wantGoLinks, LinksContinuation then)
{
    // The lines are fixed here for the whole action; one that becomes ready later does not join
    // it. With no ready line, or with an action already running, the call does nothing and the
    // continuation is not run.
    const QList<LinePtr> taken = readyLines();
    if (taken.isEmpty() || m_isWorking)
        return;
    setWorking(true);
    setMessage(std::nullopt);

    const std::weak_ptr<BasketPurchaseSheetModel> weak = weak_from_this();
    // Counts the start requests still unanswered; shared, because the reply handlers all lower the
    // same number.
    auto pending = std::make_shared<int>(0);
    const AccountGuard guard;
    auto whenAllAnswered = [weak, taken, wantGoLinks, then, guard] {
        // Going through a later turn keeps askForLinks out of the reply's call stack, and it makes
        // both paths alike: with no run to start, the links are still not asked for inside
        // startRuns.
        runInLaterGuiTurn([weak, taken, wantGoLinks, then, guard] {
            const auto self = weak.lock();
            if (!self)
                return;
            if (!guard.holds()) {
                // The runs were asked for another account: nothing failed, the sheet only stops working.
                self->setWorking(false);
                return;
            }
            self->askForLinks(taken, wantGoLinks, then);
        });
    };
    QList<std::pair<LinePtr, QString>> starting;
    for (const LinePtr& line : taken) {
        // A run left from an earlier action is reused, so opening the carts and then texting them
        // does not start it twice. A line without an intent has nothing to start and drops out in
        // askForLinks.
        if (!line->runID && line->sheet->intent())
            starting.append({line, line->sheet->intent()->id});
    }
    if (starting.isEmpty()) {
        whenAllAnswered();
        return;
    }
    *pending = int(starting.size());
    // The count is complete before the first request goes out, so a quick reply cannot bring it to
    // zero early. With three lines it goes 3, 2, 1, 0, and only the last reply moves on.
    for (const auto& [line, intentID] : starting) {
        m_dependencies.client->startCommerceRun(
            intentID, false, false, {}, QStringLiteral("link"), false, std::nullopt, {},
            [line, pending, whenAllAnswered](std::optional<CommerceRunResponse> reply) {
                // A failed start leaves the line without a run. The others carry on, and the next
                // action tries this line again.
                line->runID = reply ? std::optional<QString>(reply->run.id) : std::nullopt;
                if (--*pending == 0)
                    whenAllAnswered();
            });
    }
}

void BasketPurchaseSheetModel::askForLinks(const QList<LinePtr>& taken, bool wantGoLinks, LinksContinuation then)
{
    // Only lines still in the basket: a line removed meanwhile had its card dismissed already.
    QStringList runIDs;
    for (const LinePtr& line : taken) {
        if (line->runID && m_lines.contains(line))
            runIDs.append(*line->runID);
    }
    // Nothing to ask for, as when no start succeeded. The flag and the message change together
    // under one signal.
    if (runIDs.isEmpty()) {
        m_isWorking = false;
        m_message = QStringLiteral("Couldn't start checkout.");
        emit changed();
        return;
    }
    const std::weak_ptr<BasketPurchaseSheetModel> weak = weak_from_this();
    const AccountGuard guard;
    m_dependencies.client->fetchBasketLinks(
        runIDs, wantGoLinks, [weak, then, guard](std::optional<CommerceBasketLinksResponse> reply) {
            const auto self = weak.lock();
            if (!self)
                return;
            // Cleared before the account check, so that links dropped because of an account change
            // do not leave the sheet working for good.
            self->setWorking(false);
            if (!guard.holds())
                return;
            if (!reply) {
                self->setMessage(QStringLiteral("Couldn't open the stores. Try again in a moment."));
                return;
            }
            // The flag is already off here, so a continuation with more work to do must set it
            // again, as textLinks does.
            then(*self, reply->links);
        });
}

void BasketPurchaseSheetModel::openCarts()
{
    startRuns(false,
              [](BasketPurchaseSheetModel& model, const QList<CommerceBasketLink>& links) { model.openLinks(links); });
}

void BasketPurchaseSheetModel::openLinks(const QList<CommerceBasketLink>& links)
{
    int opened = 0;
    std::optional<QString> disclosure;
    // Counts only links that really opened: one without an address, with an address that fails
    // strict parsing, or refused by the opener is passed over. The first non-empty disclosure
    // among the opened links is kept and shown once.
    for (const CommerceBasketLink& link : links) {
        if (!link.openUrl)
            continue;
        if (!QUrl(*link.openUrl, QUrl::StrictMode).isValid())
            continue;
        if (!SafeURLOpener::open(*link.openUrl))
            continue;
        ++opened;
        if (!disclosure && link.affiliateDisclosure && !link.affiliateDisclosure->isEmpty())
            disclosure = link.affiliateDisclosure;
    }
    if (opened > 0) {
        for (const LinePtr& line : readyLines())
            line->sheet->setTookAction(true);
    }
    QString message = BasketPresentation::cartMessage(links, opened);
    if (disclosure)
        message += u' ' + *disclosure;
    setMessage(message);
}

void BasketPurchaseSheetModel::sendToPhone()
{
    // The handle is settled at the click and carried along, so a setting changed while the runs
    // start does not redirect the texts.
    const std::optional<QString> handle = availableTextingHandle();
    if (!handle)
        return;
    startRuns(true, [handle = *handle](BasketPurchaseSheetModel& model, const QList<CommerceBasketLink>& links) {
        model.textLinks(links, handle);
    });
}

void BasketPurchaseSheetModel::textLinks(const QList<CommerceBasketLink>& links, const QString& handle)
{
    QHash<QString, QString> productNames;
    for (const LinePtr& line : m_lines) {
        if (!line->runID)
            continue;
        // A line that has a run but nothing prepared is entered with an empty name; linkTitle gets
        // the map as it is.
        const auto& prepared = line->sheet->prepared();
        productNames.insert(*line->runID, prepared ? prepared->purchaseSheet.productName : QString());
    }
    auto batch = std::make_shared<TextingBatch>();
    for (const CommerceBasketLink& link : links) {
        if (link.goLink)
            batch->texts.append(kTextPrefix + BasketPresentation::linkTitle(link, productNames) + u'\n' + *link.goLink);
    }
    // No link can be texted, so the sheet reports zero opened carts and the working flag is not
    // touched.
    if (batch->texts.isEmpty()) {
        setMessage(BasketPresentation::cartMessage(links, 0));
        return;
    }
    setWorking(true);
    // The batch holds the model and the completion holds the batch, so the remaining texts go out
    // even if the sheet is closed meanwhile.
    batch->model = shared_from_this();
    batch->handle = handle;

    sendNext(batch);
}

// Strictly one at a time: the next text goes only once the one before has reported.
void BasketPurchaseSheetModel::sendNext(const std::shared_ptr<TextingBatch>& batch)
{
    BasketPurchaseSheetModel& model = *batch->model;
    if (batch->next < batch->texts.size()) {
        // The index moves on before the send, so the completion finds the following text. With two
        // texts it goes 0, 1, 2, and the third call falls through to the closing message.
        const QString text = batch->texts.at(batch->next++);
        model.m_dependencies.send(text, batch->handle, [batch](int, bool succeeded) {
            if (!succeeded)
                batch->failed = true;
            sendNext(batch);
        });
        return;
    }
    const qsizetype n = batch->texts.size();
    model.m_isWorking = false;
    if (batch->failed)
        model.m_message = QStringLiteral(
            "KDE Connect couldn't send every link. Check that your phone is paired and reachable, then try again.");
    else if (n == 1)
        model.m_message = QStringLiteral("Sent 1 link") + kSentTail;
    else
        model.m_message = QStringLiteral("Sent ") + QString::number(n) + QStringLiteral(" links") + kSentTail;
    emit model.changed();
}

} // namespace orvane
