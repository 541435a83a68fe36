#pragma once

#include <QString>

#include <cstdint>

namespace orvane {

// The one error of the purchase-authorization library. Two keychain errors are equal when their
// statuses are; any other two when they are the same case.
struct MandateError {
    enum class Kind {
        keychain,
        invalidPayload,
        invalidSignature,
        purchaseMismatch,
        expired,
        replayed,
        unavailable,
        notEnrolled
    };

    Kind kind = Kind::invalidPayload;
    std::int32_t status = 0; // the Keychain status; only meaningful for `keychain`

    static MandateError keychain(std::int32_t status) { return {Kind::keychain, status}; }
    static MandateError invalidPayload() { return {Kind::invalidPayload, 0}; }
    static MandateError invalidSignature() { return {Kind::invalidSignature, 0}; }
    static MandateError purchaseMismatch() { return {Kind::purchaseMismatch, 0}; }
    static MandateError expired() { return {Kind::expired, 0}; }
    static MandateError replayed() { return {Kind::replayed, 0}; }
    static MandateError unavailable() { return {Kind::unavailable, 0}; }
    static MandateError notEnrolled() { return {Kind::notEnrolled, 0}; }

    friend bool operator==(const MandateError& a, const MandateError& b)
    {
        if (a.kind != b.kind)
            return false;
        return a.kind != Kind::keychain || a.status == b.status;
    }

    // The case name ("invalidPayload", "keychain(-25300)"), for diagnostics.
    QString name() const;
};

} // namespace orvane
