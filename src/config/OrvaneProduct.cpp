#include "config/OrvaneProduct.h"

#include "foundation/log/Log.h"

namespace orvane {

std::optional<OrvaneProduct> parseProductStamp(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString();
    if (text.isEmpty())
        return std::nullopt;
    if (const auto product = orvaneProductFromRawValue(text))
        return product;
    systemLog(QStringLiteral("[Orvane] Info.plist OVProduct=\"") + text + QStringLiteral("\" is not a known product ")
              + QStringLiteral("— treating this build as unstamped, which shows every source"));
    return std::nullopt;
}

} // namespace orvane
