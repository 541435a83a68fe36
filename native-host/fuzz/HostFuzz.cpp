// Feeds arbitrary bytes to the host's loop as if they came from the browser: framing, request
// decoding and the checks up to the purchase gate, with no keychain or files behind them.

#include "ChromeNativeHost.h"
#include "HostLoop.h"
#include "NativeHost.h"

#include <cstddef>
#include <cstdint>

using namespace orvane;

namespace {

// Builds a host whose state loads every time while its card and code stores are empty, so a
// request can get past loading the state but finds no stored secret to hand out.
NativeHost::Dependencies fuzzDependencies()
{
    NativeHost::Dependencies d;
    d.state = []() -> std::expected<std::optional<HostState>, MandateError> {
        ShippingProfile profile;
        profile.email = QStringLiteral("me@example.com");
        return std::optional<HostState>(HostState::make(
            QStringLiteral("11111111-2222-4333-8444-555555555555"), QStringLiteral("https://api.example"),
            QStringLiteral("com.orvane.agent"), profile, std::nullopt, true));
    };
    d.cards = [](const HostState& s) {
        LinkCardStore store;
        store.service = s.agent_keychain_service;
        store.read = [](const QString&) -> std::expected<std::optional<QByteArray>, MandateError> {
            // Success holding an empty optional: the store answers "no such item", which is a
            // different path from a read that fails.
            return std::optional<QByteArray>{};
        };
        store.claim = [](const QString&) -> std::expected<bool, MandateError> { return false; };
        return store;
    };
    // Should a permit ever be recorded, the ledger answers unavailable when this folder cannot be
    // made.
    d.gate = [](const HostState& s) { return s.purchaseGate(PressPermitLedger(QStringLiteral("/nonexistent"))); };
    d.codes = [](const HostState& s) {
        LoginCodeStore store;
        store.codeService = s.agent_keychain_service;
        store.read = [](const QString&, const QString&) -> std::expected<std::optional<QByteArray>, MandateError> {
            return std::optional<QByteArray>{};
        };
        store.claim = [](const QString&, const QString&) -> std::expected<bool, MandateError> { return false; };
        return store;
    };
    d.codeUsed = [](const UsedLoginCode&) {};
    // A constant clock keeps time checks the same on each run, so a saved input replays alike.
    d.now = [] { return 1'767'228'600.0; };
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first call and reused, which spares the setup for later inputs; anything the
    // host keeps between requests carries over too.
    static NativeHost host(ChromeNativeHost::allowedOrigins().front(), fuzzDependencies());
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    qsizetype at = 0;
    runHostLoop(
        [&](qsizetype n) {
            // mid() cuts at the end of the input: with 10 bytes, at 8 and n 4 it returns 2 bytes,
            // and the next call returns none, which stands for the closed pipe.
            const QByteArray chunk = input.mid(at, n);
            at += chunk.size();
            return chunk;
        },
        [](const QByteArray& request) { return host.reply(request); },
        [](const QByteArray& bytes) { return !bytes.isEmpty(); });
    return 0;
}
