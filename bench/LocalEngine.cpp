// Linked into every benchmark program: code that reaches for the shared engine client gets the local engine's
// loopback address, not the cloud host, so no benchmark asks DNS or leaves the machine.
#include <QtGlobal>

namespace {

const bool g_localEngine = [] {
    if (!qEnvironmentVariableIsSet("ORVANE_LOCAL"))
        qputenv("ORVANE_LOCAL", "1");
    return true;
}();

} // namespace
