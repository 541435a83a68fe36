// Renders the account views, light and dark, to build/screens/account (or the folder given).

#include "account/GmailDisclosure.h"
#include "account/MobileVerification.h"
#include "account/MobileVerificationView.h"
#include "account/OldRecordsNotice.h"
#include "account/OldRecordsNoticeView.h"
#include "foundation/defaults/Defaults.h"

#include "ScreenShots.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

using namespace orvane;

namespace {

// Creates the file with a few bytes in it. It makes no folders, so the caller has to create them
// first.
void touch(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("sealed");
}

// Three sealed records and the old queue file, as a Mac updated from before the split leaves them.
void makeRecords(const QString& config)
{
    const QString quarantine = config + QStringLiteral("/unowned-queue-quarantine");
    // Creates the config folder as well, being its parent, so this must come before each touch(),
    // including the one for offline_queue.json.
    QDir().mkpath(quarantine);
    for (const char* name : {"3f9c0a6e1b7d4c2a8e5f6b1c9d0a7e3f2b4c6d8e0f1a3b5c7d9e1f2a4b6c8d0e.sealed",
                             "8a1d5e2f7c3b9a0e4d6f8b2c1a7e5d3f9b0c4a6e8d2f1b3c5a7e9d0f2b4c6a8e.sealed",
                             "c47e9b2a0d1f3e5c7a9b1d3f5e7c9a0b2d4f6e8c0a1b3d5f7e9c2a4b6d8f0e1a.sealed.k2m4_x7q"})
        touch(quarantine + QLatin1Char('/') + QString::fromLatin1(name));
    touch(config + QStringLiteral("/offline_queue.json"));
}

// Keeps the alert a flow asks for instead of showing it.
struct KeptAlert final : AlertPresenter {
    Alert alert;
    int runModal(const Alert& shown) override
    {
        alert = shown;
        // Returns at once, so a flow that asks a question runs on with no one to click, and the
        // alert stays in `alert` for drawing.
        return 1;
    }
    void showNotice(const QString&, const Alert& shown) override { alert = shown; }
};

// A mobile verification whose card read and send answer at once with the given results; none leaves
// the read out.
std::unique_ptr<MobileVerification> mobileVerification(std::optional<std::optional<ContactCard>> card,
                                                       std::optional<RequestOutcome<QString>> sendResult = {})
{
    // The nested optional has three cases: an empty outer one leaves the read unanswered, an outer
    // one holding an empty inner one answers with no card, and a full one answers with that card.
    // Answers come within the call, not later from an event loop. The last callback ignores its
    // completion, so it never answers.
    auto model = std::make_unique<MobileVerification>(
        [] { return std::optional<QString>(QStringLiteral("user-1")); },
        [card](MobileVerification::CardCompletion done) {
            if (card)
                done(*card);
        },
        [sendResult](const QString&, MobileVerification::PhoneCompletion done) {
            if (sendResult)
                done(*sendResult);
        },
        [](const QString&, const QString&, MobileVerification::PhoneCompletion) {});
    model->load();
    return model;
}

ContactCard cardWithPhone(const QString& identifier, bool verified)
{
    ContactCard card;
    card.phone = ContactCardPhone{identifier, verified, std::nullopt};
    return card;
}

} // namespace

int main(int argc, char* argv[])
{
    // Qt picks its platform plugin when QApplication is built, so this has to come first. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir temp;
    // Two copies of the same records, because the delete on the second notice really unlinks files
    // and must not take them from the first.
    const QString config = temp.filePath(QStringLiteral("listed"));
    const QString failedConfig = temp.filePath(QStringLiteral("failed"));
    makeRecords(config);
    makeRecords(failedConfig);

    OldRecordsNotice listed({Defaults::inMemory(), [config] { return config; }, &OldRecordsNotice::unlinkEntry});
    listed.setItems(OldRecordsNotice::quarantinedFiles(config));

    // A delete that the file system refused for the old queue file.
    OldRecordsNotice failed({Defaults::inMemory(), [failedConfig] { return failedConfig; },
                             [](const QString& path) {
                                 // The name is tested first, so for offline_queue.json the &&
                                 // stops before unlinkEntry: the file stays and false is returned.
                                 // A path ending in .sealed goes on to the real unlink.
                                 return !path.endsWith(QStringLiteral("offline_queue.json"))
                                        && OldRecordsNotice::unlinkEntry(path);
                             }});
    failed.setItems(OldRecordsNotice::quarantinedFiles(failedConfig));
    failed.deleteConfirmed();

    const auto checking = mobileVerification(std::nullopt);
    // The parameter's outer optional wraps this empty one, so the read answers without a card,
    // whereas std::nullopt above leaves it unanswered.
    const auto checkFailed = mobileVerification(std::optional<ContactCard>());
    const auto numberEntry = mobileVerification(ContactCard{});
    numberEntry->setPhone(QStringLiteral("+1 (415) 555-0123"));
    const auto letters = mobileVerification(ContactCard{});
    letters->setPhone(QStringLiteral("+1 415 CALL NOW"));
    const auto codeEntry = mobileVerification(ContactCard{}, QStringLiteral("+14155550123"));
    codeEntry->setPhone(QStringLiteral("+1 (415) 555-0123"));
    // Needs the number set before it. The scripted send answers within the call, so the code can
    // be entered on the next line without waiting.
    codeEntry->sendCode();
    codeEntry->setCode(QStringLiteral("4821"));
    const auto timedOut = mobileVerification(ContactCard{}, std::unexpected(RequestError(EngineAPIError::timeout())));
    timedOut->setPhone(QStringLiteral("+44 20 7946 0958"));
    timedOut->sendCode();
    const auto rateLimited = mobileVerification(
        ContactCard{}, std::unexpected(RequestError(EngineAPIError::rateLimited(std::nullopt, std::nullopt))));
    rateLimited->setPhone(QStringLiteral("+91 98765 43210"));
    rateLimited->sendCode();
    const auto verified = mobileVerification(cardWithPhone(QStringLiteral("+14155550123"), true));

    // The lambdas capture by reference and build a new view on each call, so the models and
    // notices have to live until saveScreens() is done; as locals of main() they do.
    const QList<Screen> screens{
        {QStringLiteral("mobile-verification-checking"), 420,
         [&] { return new MobileVerificationView(checking.get()); }},
        {QStringLiteral("mobile-verification-check-failed"), 420,
         [&] { return new MobileVerificationView(checkFailed.get()); }},
        {QStringLiteral("mobile-verification-number"), 420,
         [&] { return new MobileVerificationView(numberEntry.get()); }},
        {QStringLiteral("mobile-verification-number-letters"), 420,
         [&] { return new MobileVerificationView(letters.get()); }},
        {QStringLiteral("mobile-verification-code"), 420, [&] { return new MobileVerificationView(codeEntry.get()); }},
        {QStringLiteral("mobile-verification-timed-out"), 420,
         [&] { return new MobileVerificationView(timedOut.get()); }},
        {QStringLiteral("mobile-verification-rate-limited"), 420,
         [&] { return new MobileVerificationView(rateLimited.get()); }},
        {QStringLiteral("mobile-verification-verified"), 420,
         [&] { return new MobileVerificationView(verified.get()); }},
        {QStringLiteral("old-records-notice"), 480, [&] { return new OldRecordsNoticeView(&listed); }},
        {QStringLiteral("old-records-notice-failed"), 480, [&] { return new OldRecordsNoticeView(&failed); }},
    };
    const QString out = screensDirectory(QStringLiteral("account"), argc, argv);
    const auto kept = std::make_shared<KeptAlert>();
    // Installed just around confirm(), so that its alert lands in `kept`. The local pointer still
    // holds the object after the presenter is reset, so the alert can be drawn below.
    AlertPresenter::setCurrent(kept);
    GmailDisclosure::confirm();
    AlertPresenter::setCurrent(nullptr);
    int failures = saveScreens(out, screens);
    failures += saveInAppearances(out, QStringLiteral("gmail-disclosure"), lightAndDarkAppearances(),
                                  [&] { return renderAlert(kept->alert); });
    // The count is reduced to 0 or 1, since on Unix an exit status keeps just its low 8 bits and
    // 256 failures would read as success.
    return failures == 0 ? 0 : 1;
}
