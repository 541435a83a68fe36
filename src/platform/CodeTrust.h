#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace orvane {

// Static code-signature checks of an installed bundle. Linux has no code signatures for
// application bundles, so the live backend trusts nothing.
class CodeTrust {
public:
    virtual ~CodeTrust() = default;

    // The bundle's code is validly signed (all architectures, nested code, strict), and, when a
    // requirement is given, satisfies it.
    virtual bool checkValidity(const QString& bundlePath, const std::optional<QByteArray>& requirement) = 0;
    // The bundle's designated requirement; absent when it has none.
    virtual std::optional<QByteArray> designatedRequirement(const QString& bundlePath) = 0;

    static std::shared_ptr<CodeTrust> live();
};

} // namespace orvane
