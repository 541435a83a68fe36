// Renders the setup wizard, light and dark, to build/screens/onboarding (or the folder given): the welcome,
// the mobile step before and after the number is verified (with the suggestion-texts card), the Full Disk
// Access step without access, after opening the settings and with access, step 4 after a failed save, the
// wizard's text fields and error row, and the e-mail step's five screens.

#include "onboarding/OVFieldStyle.h"
#include "onboarding/SetupWizardView.h"
#include "uikit/OVButtonStyles.h"

#include "ScreenShots.h"
#include "WizardWorld.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Builds each picture from scratch and writes it under a name, adding any failures to a count that
// decides the exit code. A wizard picture goes through renderWizard in two phases: the first
// callback sets up the faked world before the view exists, so the wizard starts from that state,
// and the second acts on the shown view by answering waiting reads, clicking, or calling the
// model. World and view are locals of that call, so no state passes from one wizard picture to the
// next. The lambdas choices, emailStep and diskStep wrap renderWizard for families of screens that
// share a setup. The fields picture needs no wizard and lays out its own page.
TextConsentStatus offeredConsent()
{
    TextConsentStatus status;
    status.offered = true;
    status.phone = QStringLiteral("+14155550123");
    status.line = QStringLiteral("+14155550188");
    status.provider = QStringLiteral("sendblue");
    return status;
}

// A wizard over faked neighbours, arranged, shown and grabbed.
QPixmap renderWizard(const std::function<void(WizardWorld&)>& arrange,
                     const std::function<void(WizardWorld&, SetupWizardView&)>& drive)
{
    // Declared before the view, which is built from its dependencies, so the view is destroyed
    // first and the world outlives it.
    WizardWorld world;
    // Callers pass {} for a phase they don't need; that makes an empty std::function, and calling
    // one would throw.
    if (arrange)
        arrange(world);
    SetupWizardView view(world.deps(), {});
    view.show();
    // Delivers what construction and show() queued before the drive callback runs, because several
    // callbacks answer reads that must be waiting by then.
    QApplication::processEvents();
    if (drive)
        drive(world, view);
    // An answer given in the drive callback can queue work whose handlers queue more, so a few
    // rounds are run. The number is fixed: a longer chain of queued steps would need more rounds
    // here, or the grab would catch it halfway.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    // Refreshed only after the queued work has run, with one more round of events afterwards so
    // that what the refresh changes is laid out before the grab.
    view.refresh();
    QApplication::processEvents();
    return view.grab();
}

QPixmap renderFields()
{
    QWidget page;
    // With the 24-pixel margins on both sides, this leaves the rows 560 - 48 = 512 pixels. Only
    // the height is left for adjustSize() to settle.
    page.setFixedWidth(560);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    // The fields are created without a parent; adding them to the layout makes them children of
    // the page, which deletes them when it goes out of scope.
    auto* address = new QLineEdit;
    address->setPlaceholderText(QStringLiteral("you@example.com"));
    OVFieldStyle{false}.apply(address);
    auto* typed = new QLineEdit(QStringLiteral("Ada.Lovelace@Example.com"));
    OVFieldStyle{false}.apply(typed);
    auto* code = new QLineEdit(QStringLiteral("482913"));
    OVFieldStyle{true}.apply(code);
    code->setFixedWidth(160);
    layout->addWidget(address);
    layout->addWidget(typed);
    layout->addWidget(code);
    layout->addWidget(SetupWizardView::errorRow(
        QStringLiteral("That code is invalid or expired. Request a new code. If this keeps happening, check that the "
                       "address is the one you signed up with.")));
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    // The paper colour is looked up on every call, not kept between calls, so a render uses the
    // value current at that moment.
    palette.setColor(QPalette::Window, OVPalette::paper().color());
    page.setPalette(palette);
    page.show();
    QApplication::processEvents();
    // Fits the height to the rows once they have been shown and styled; the events after it let
    // the new size reach the rows before the grab.
    page.adjustSize();
    QApplication::processEvents();
    return page.grab();
}

} // namespace

int main(int argc, char* argv[])
{
    // Must come before any widget or pixmap is made. It also takes argc by reference and removes
    // the options Qt handles itself, so the folder argument is read from what remains.
    QApplication app(argc, argv);
    const QString out = screensDirectory(QStringLiteral("onboarding"), argc, argv);
    int failures = 0;
    // Holds failures by reference and adds to it, so a screen that fails does not keep the later
    // ones from being rendered.
    const auto save = [&](const QString& name, const std::function<QPixmap()>& render) {
        failures += saveInAppearances(out, name, lightAndDarkAppearances(), render);
    };

    save(QStringLiteral("wizard-welcome"), [] { return renderWizard({}, {}); });
    // Opened because the session ended by itself: why, on the welcome and on the sign-in.
    save(QStringLiteral("wizard-welcome-session-refused"),
         [] { return renderWizard([](WizardWorld& world) { world.ended = SessionEnd::refused; }, {}); });
    save(QStringLiteral("wizard-welcome-session-unreadable"),
         [] { return renderWizard([](WizardWorld& world) { world.ended = SessionEnd::unreadable; }, {}); });
    save(QStringLiteral("wizard-email-session-refused"), [] {
        return renderWizard([](WizardWorld& world) { world.ended = SessionEnd::refused; },
                            [](WizardWorld&, SetupWizardView& view) { view.continueButton()->click(); });
    });
    save(QStringLiteral("wizard-mobile-entry"), [] {
        return renderWizard([](WizardWorld& world) { world.signIn(); },
                            [](WizardWorld& world, SetupWizardView&) {
                                ContactCard card;
                                // Takes the waiting card read off the list and answers it with an
                                // empty card. The list must not be empty here, which the events
                                // run before this callback provide for.
                                world.cardReads.takeFirst()(card);
                            });
    });
    save(QStringLiteral("wizard-mobile-verified"), [] {
        return renderWizard([](WizardWorld& world) { world.signIn(); },
                            [](WizardWorld& world, SetupWizardView&) {
                                world.answerCard(true);
                                // The consent reads are collected only after the card's answer has
                                // been worked through, so that reads it leads to are in the list.
                                QApplication::processEvents();
                                // The list is swapped for an empty one before the callbacks run,
                                // so a callback that starts another read adds to the new list and
                                // does not disturb the one being walked.
                                for (const SuggestionTexts::Completion& read : std::exchange(world.consentReads, {}))
                                    read(offeredConsent());
                            });
    });
    save(QStringLiteral("wizard-disk-access"), [] {
        return renderWizard(
            [](WizardWorld& world) {
                world.signIn();
                // The first argument follows the step to open on: 3 here for disk access, 4 for
                // the app choices and 5 for privacy further down.
                world.save(3, 1);
            },
            [](WizardWorld& world, SetupWizardView&) { world.answerCard(true); });
    });
    save(QStringLiteral("wizard-app-choices-failed"), [] {
        return renderWizard(
            [](WizardWorld& world) {
                world.signIn();
                world.disk->granted = true;
                world.save(4, 1);
                world.store.stored = recordedSettings(true);
            },
            [](WizardWorld& world, SetupWizardView& view) {
                world.answerCard(true);
                // The failure is handed straight to the model with the draft's own message; no
                // save is started to produce it.
                view.model().finishSourceSave(QString::fromLatin1(SourceChoiceDraft::kSaveFailedMessage));
            });
    });
    // The app choices of a new account with one Gmail account, before and after a failed read, and privacy.
    const auto choices = [](bool readFails, bool skip, bool scrolled = false, bool noNotificationService = false,
                            QSet<QString> absent = {}) {
        return renderWizard(
            [noNotificationService, absent](WizardWorld& world) {
                // Set before the view is built, like everything in this callback, so the wizard
                // finds these apps absent from the start.
                world.apps.fake->absent = absent;
                world.signIn();
                world.disk->granted = true;
                // Keeps the status reads waiting in statusReads, so the drive callback below
                // decides whether they succeed or fail.
                world.holdStatus = true;
                world.save(4, 1);
                if (noNotificationService) {
                    world.bundleIdentifier = QStringLiteral("com.nembry.app");
                    world.notifications->setAuthorizationStatus(UserNotificationAuthorizationStatus::denied);
                }
            },
            [readFails, skip, scrolled](WizardWorld& world, SetupWizardView& view) {
                world.answerCard(true);
                QApplication::processEvents();
                if (skip) {
                    // Access was granted in the setup; it is withdrawn first so that the skip
                    // happens without access.
                    world.disk->granted = false;
                    view.model().skipDiskAccess();
                }
                // Answers until none is waiting, since more than one status read may have been
                // started. The loop relies on answerStatus taking a read off the list each time.
                while (!world.statusReads.isEmpty())
                    world.answerStatus(!readFails, {{QStringLiteral("ada@example.com"), true}});
                // Fails or succeeds together with the status reads above: no value at all stands
                // for a failed read, while a successful one brings settings with an empty list.
                world.store.answer(readFails ? std::nullopt : std::optional(SourceSettings{false, {}}));
                if (scrolled) {
                    // renderWizard settles the view only after this callback returns, which is too
                    // late for scrolling, so the same rounds and refresh are run here first.
                    for (int i = 0; i < 3; ++i)
                        QApplication::processEvents();
                    view.refresh();
                    QApplication::processEvents();
                    auto* area = qobject_cast<QScrollArea*>(view.steps()->widget(4));
                    area->widget()->adjustSize();
                    // A scroll bar clamps its value to its range, so the content must have its
                    // full height by now; with a range still at 0 the view would stay at the top.
                    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
                }
            });
    };
    // The flags are, in order, readFails, skip, scrolled and noNotificationService. So (false,
    // true, true) below is a good read with disk access skipped, scrolled to the bottom, and a
    // fourth true adds the denied notifications.
    save(QStringLiteral("wizard-app-choices"), [&] { return choices(false, false); });
    save(QStringLiteral("wizard-app-choices-skipped"), [&] { return choices(false, true); });
    save(QStringLiteral("wizard-app-choices-bottom"), [&] { return choices(false, true, true); });
    save(QStringLiteral("wizard-app-choices-no-notifications"), [&] { return choices(false, true, true, true); });
    save(QStringLiteral("wizard-app-choices-read-failed"), [&] { return choices(true, true); });
    // This desktop without an address book: another desktop's apps and Contacts are not available here.
    save(QStringLiteral("wizard-app-choices-no-address-book"), [&] {
        return choices(false, false, false, false, {"imessage", "whatsapp", "ios_calls", "safari", "contacts"});
    });
    save(QStringLiteral("wizard-privacy"), [] {
        return renderWizard(
            [](WizardWorld& world) {
                world.signIn();
                world.disk->granted = true;
                world.save(5, 1);
                world.store.stored = recordedSettings(true);
            },
            [](WizardWorld& world, SetupWizardView&) { world.answerCard(true); });
    });
    save(QStringLiteral("wizard-fields"), renderFields);

    // The e-mail step's screens, from a first run moved on to it.
    const auto emailStep = [](const std::function<void(WizardWorld&, SetupWizardModel&)>& drive) {
        // The inner callback is copied into the outer one, which first leaves the welcome with a
        // click, so each drive below starts on the e-mail step.
        return renderWizard({}, [drive](WizardWorld& world, SetupWizardView& view) {
            view.continueButton()->click();
            drive(world, view.model());
        });
    };
    save(QStringLiteral("wizard-email-entry"), [&] { return emailStep([](WizardWorld&, SetupWizardModel&) {}); });
    save(QStringLiteral("wizard-email-send-failed"), [&] {
        return emailStep([](WizardWorld& world, SetupWizardModel& model) {
            model.setEmail(QStringLiteral("Ada.Lovelace@Example.com"));
            model.sendCode();
            // A reply with a text is a refusal carrying that message; reply() without one, as used
            // below, accepts the request.
            world.email.reply(QStringLiteral("This alpha is invite-only."));
        });
    });
    // No reply is given, so the picture is taken while the request is still pending.
    save(QStringLiteral("wizard-email-sending"), [&] {
        return emailStep([](WizardWorld&, SetupWizardModel& model) {
            model.setEmail(QStringLiteral("Ada.Lovelace@Example.com"));
            model.sendCode();
        });
    });
    save(QStringLiteral("wizard-email-code"), [&] {
        return emailStep([](WizardWorld& world, SetupWizardModel& model) {
            model.setEmail(QStringLiteral("Ada.Lovelace@Example.com"));
            model.sendCode();
            world.email.reply();
            // Moves the faked clock 18.4 seconds past the sending of the code without any real
            // waiting.
            world.clock->advance(std::chrono::milliseconds(18'400));
            model.setVerificationCode(QStringLiteral("482913"));
            model.verifyCode();
            world.email.reply(QStringLiteral("That code is invalid or expired. Request a new code."));
            // Typed after the refusal, so the picture shows a partial entry of four digits
            // following a failed attempt with six.
            model.setVerificationCode(QStringLiteral("4829"));
        });
    });
    // A code pasted with a letter in it: the entry says what is wrong under the field.
    save(QStringLiteral("wizard-email-code-problem"), [&] {
        return emailStep([](WizardWorld& world, SetupWizardModel& model) {
            model.setEmail(QStringLiteral("Ada.Lovelace@Example.com"));
            model.sendCode();
            world.email.reply();
            model.setVerificationCode(QStringLiteral("48291B"));
        });
    });
    // Against the local engine the code steps say where its codes are.
    save(QStringLiteral("wizard-email-code-local"), [] {
        return renderWizard(
            [](WizardWorld& world) {
                world.localCodeFile = WizardWorld::kHome
                                      + QStringLiteral("/.local/share/Orvane/engine/sign-in-code.json");
            },
            [](WizardWorld& world, SetupWizardView& view) {
                view.continueButton()->click();
                view.model().setEmail(QStringLiteral("Ada.Lovelace@Example.com"));
                view.model().sendCode();
                world.email.reply();
            });
    });
    save(QStringLiteral("wizard-mobile-code-local"), [] {
        return renderWizard(
            [](WizardWorld& world) {
                world.signIn();
                world.phoneAnswers = true;
                world.localCodeFile = WizardWorld::kHome
                                      + QStringLiteral("/.local/share/Orvane/engine/sign-in-code.json");
            },
            [](WizardWorld& world, SetupWizardView& view) {
                // The empty card is answered and worked through before the number is set, so the
                // number shown is the one entered here.
                world.cardReads.takeFirst()(ContactCard{});
                QApplication::processEvents();
                view.model().mobile().setPhone(QStringLiteral("+14155550123"));
                view.model().mobile().sendCode();
            });
    });
    save(QStringLiteral("wizard-email-signed-in"), [&] {
        return emailStep([](WizardWorld&, SetupWizardModel& model) {
            model.setEmail(QStringLiteral("Ada.Lovelace@Example.com"));
            // Sets the signed-in status directly; no code is sent or verified on the way.
            model.setAuthStatus(SetupWizardModel::AuthStatus::authenticated());
        });
    });

    // The Full Disk Access step's faces.
    const auto diskStep = [](bool opened, bool allowed) {
        return renderWizard(
            [](WizardWorld& world) {
                world.signIn();
                world.save(3, 1);
            },
            [opened, allowed](WizardWorld& world, SetupWizardView& view) {
                world.answerCard(true);
                QApplication::processEvents();
                // The click comes while access is still missing, so (true, true) shows access
                // found after the settings were opened, and (false, true) shows it found without
                // opening them.
                if (opened)
                    view.continueButton()->click();
                world.disk->granted = allowed;
                // Comes after the flag is changed, so the model looks again and finds the new
                // value. The case with both flags false is the plain wizard-disk-access screen
                // above.
                view.model().recheckDiskAccess();
            });
    };
    save(QStringLiteral("wizard-disk-access-opened"), [&] { return diskStep(true, false); });
    save(QStringLiteral("wizard-disk-access-allowed"), [&] { return diskStep(false, true); });
    save(QStringLiteral("wizard-disk-access-allowed-opened"), [&] { return diskStep(true, true); });

    // This computer: no Full Disk Access gate, and the sources whose apps it cannot have.
    save(QStringLiteral("wizard-disk-access-this-computer"), [] {
        return renderWizard(
            [](WizardWorld& world) {
                world.signIn();
                world.disk->gated = false;
                world.disk->granted = true;
                world.save(3, 1);
            },
            [](WizardWorld& world, SetupWizardView&) { world.answerCard(true); });
    });
    save(QStringLiteral("wizard-app-choices-this-computer"), [] {
        return renderWizard(
            [](WizardWorld& world) {
                world.signIn();
                world.disk->gated = false;
                world.disk->granted = true;
                world.holdStatus = true;
                world.save(4, 1);
                const auto here = LocalSourceApps::live();
                // Asks the real machine which of these apps it has and marks the missing ones
                // absent in the fake, so this picture can differ from one computer to another. The
                // setup with fixed absences is wizard-app-choices-no-address-book.
                for (const char* key : {"imessage", "whatsapp", "ios_calls", "contacts", "safari"}) {
                    if (!here->isPresent(QString::fromLatin1(key)))
                        world.apps.fake->absent.insert(QString::fromLatin1(key));
                }
            },
            [](WizardWorld& world, SetupWizardView&) {
                world.answerCard(true);
                QApplication::processEvents();
                while (!world.statusReads.isEmpty())
                    world.answerStatus(true, {{QStringLiteral("ada@example.com"), true}});
                world.store.answer(std::optional(SourceSettings{false, {}}));
            });
    });
    // The count is reduced to 0 or 1 because many systems keep only the low eight bits of an exit
    // code, where 256 failures would read as 0.
    return failures == 0 ? 0 : 1;
}
