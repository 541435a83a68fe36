/*
 * Shows a fixed-width, window-modal dialog around a mobile number verification. The sheet takes
 * over the verification object, embeds its view above the closing button and starts loading when
 * first shown. Later change signals update the button's text, and appearance changes renew the
 * colours.
 */
#include "settings/MobileVerificationSheet.h"

#include "account/MobileVerification.h"
#include "account/MobileVerificationView.h"
#include "uikit/AppAppearance.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"
#include "uikit/WrappingLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

namespace orvane {

MobileVerificationSheet::MobileVerificationSheet(MobileVerification* verification, NotificationBus* bus,
                                                 QWidget* parent)
    : QDialog(parent)
    , m_verification(verification)
{
    setObjectName(QStringLiteral("orvane.settings.mobileVerificationSheet"));
    setWindowTitle(QStringLiteral("Verify your mobile number"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);
    // The sheet becomes the parent, so the verification is deleted with it. The pointer is used
    // unchecked here and must not be null.
    verification->setParent(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    m_title = new OVLabel(QStringLiteral("Verify your mobile number"), OVFonts::sans(23, FontWeight::semibold),
                          OVPalette::ink(), this);
    layout->addWidget(m_title);
    m_explanation = wrappingLabel(QStringLiteral("Use your own number. This also lets you text Nembry. Discovery still "
                                                 "follows your privacy choice."),
                                  OVFonts::sans(12), OVPalette::inkSecondary());
    layout->addWidget(m_explanation);
    m_view = new MobileVerificationView(verification, bus, this);
    layout->addWidget(m_view);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    m_close = new OVButton(QStringLiteral("Close"), OVTextButtonStyle(OVPalette::inkSecondary()), this);
    // The dialog result is Accepted whether or not the number is verified, so a caller can't learn
    // the outcome from it.
    connect(m_close, &QAbstractButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_close, 0, Qt::AlignVCenter);
    layout->addLayout(buttons);

    connect(verification, &MobileVerification::changed, this, &MobileVerificationSheet::refresh);
    connect(&AppearanceController::shared(), &AppearanceController::changed, this,
            &MobileVerificationSheet::applyAppearance);
    // The signals only report later changes, so both run once now. Without this, an already
    // verified number would show "Close" until the next change.
    applyAppearance();
    refresh();
}

void MobileVerificationSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window,
    // and must not start a load. `m_loaded` also stops a second load when the sheet is hidden and
    // shown again.
    if (event->spontaneous() || m_loaded || !m_verification)
        return;
    // Set before the call, so a show event arriving during load() can't start another.
    m_loaded = true;
    m_verification->load();
}

void MobileVerificationSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), OVPalette::paper().color());
}

void MobileVerificationSheet::refresh()
{
    // A verification that is gone counts as not verified.
    const bool verified = m_verification && m_verification->isVerified();
    m_close->setText(verified ? QStringLiteral("Done") : QStringLiteral("Close"));
}

// The palette holds copied colour values, so they are set again after an appearance change. The
// update() makes paintEvent() run, which reads the paper colour afresh.
void MobileVerificationSheet::applyAppearance()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, OVPalette::paper().color());
    palette.setColor(QPalette::WindowText, OVPalette::ink().color());
    setPalette(palette);
    update();
}

} // namespace orvane
