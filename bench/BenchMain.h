#pragma once

// The shared end of a benchmark program's main(): run what the command line selects, then tidy up.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QtGlobal>

namespace orvane::bench {

// Views are measured without a display unless one is asked for.
inline void offscreenUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

inline int runBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace orvane::bench
