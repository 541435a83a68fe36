/*
 * Supplies the live code-signature backend as one process-wide object that reports each bundle as
 * not valid and as having no designated requirement.
 */
#include "platform/CodeTrust.h"

namespace orvane {

namespace {

class UnsignedCodeTrust final : public CodeTrust {
public:
    bool checkValidity(const QString&, const std::optional<QByteArray>&) override { return false; }
    std::optional<QByteArray> designatedRequirement(const QString&) override { return std::nullopt; }
};

} // namespace

std::shared_ptr<CodeTrust> CodeTrust::live()
{
    static const auto trust = std::make_shared<UnsignedCodeTrust>();
    return trust;
}

} // namespace orvane
