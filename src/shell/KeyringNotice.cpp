/*
 * Turns the keychain queue's lock state into a sentence with an optional button, or into nothing
 * at all. lookFor decides without touching a widget and showLook applies the result. A press
 * leaves only as the tryAgainPressed signal, so whoever connects it decides what is asked again.
 */
#include "shell/KeyringNotice.h"

#include "uikit/BareLayout.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"
#include "uikit/OVParagraph.h"

#include <QVBoxLayout>

namespace orvane {

std::optional<KeyringNotice::Look> KeyringNotice::lookFor(KeychainQueue::Lock lock, const QStringList& waiting)
{
    if (lock == KeychainQueue::Lock::open)
        return std::nullopt;
    // While the prompt is up the desktop asks already; once declined, only this button asks again.
    return Look{KeychainQueue::notice(waiting), lock == KeychainQueue::Lock::declined};
}

KeyringNotice::KeyringNotice(QWidget* parent)
    : QWidget(parent)
{
    using namespace OVMetrics;
    auto* column = bareLayout(new QVBoxLayout(this), int(space6));
    m_text = new OVParagraph(QString(), OVFonts::callout(), OVPalette::ink(), 2, this);
    m_text->setWholeWords(true);
    column->addWidget(m_text);
    m_tryAgain = new OVButton(QString::fromLatin1(kTryAgain), OVButtonStyle::outline(true), this);
    column->addWidget(m_tryAgain, 0, Qt::AlignLeft);
    connect(m_tryAgain, &QAbstractButton::clicked, this, &KeyringNotice::tryAgainPressed);
    showLook(std::nullopt);
}

void KeyringNotice::showLook(const std::optional<Look>& look)
{
    m_look = look;
    // Without a look the old text and button state stay behind unseen; the next look replaces
    // both.
    setVisible(look.has_value());
    if (!look)
        return;
    m_text->setText(look->text);
    m_tryAgain->setVisible(look->tryAgain);
}

} // namespace orvane
