#include "canvas/CanvasWindowView.h"

#include "account/AccountAvatarName.h"
#include "engine/EngineClient.h"
#include "uikit/AvatarView.h"

#include <QLayout>

namespace orvane {

void CanvasWindowView::showAccountAvatar()
{
    const auto email = m_models.engine->signedInEmail();
    const auto name = accountAvatarShown(m_models.engine->isAuthenticated(), email,
                                         m_models.fullName ? m_models.fullName() : QString());
    // The first avatar is the signed-out one: made again only for a name.
    if (m_avatarName != name) {
        m_avatarName = name;
        // Signed out, a neutral tile as in Settings.
        auto* avatar = new AvatarView(name, name ? OVPalette::contextOther() : OVPalette::tile(), m_avatar->width(),
                                      std::nullopt, m_avatar->parentWidget());
        avatar->setObjectName(m_avatar->objectName());
        // The layout hands back the old avatar's item: ours to delete.
        delete m_avatar->parentWidget()->layout()->replaceWidget(m_avatar, avatar);
        delete m_avatar;
        m_avatar = avatar;
        m_avatar->show();
    }
    m_avatar->setToolTip(canvasAvatarToolTip(email));
}

} // namespace orvane
