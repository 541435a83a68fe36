#pragma once

#include "session/PipelineFixture.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvane::testing {

// Runs one endpoint call to its completion and hands back what the completion received, after checking that
// it ran once, on the GUI thread, and never inside the call.
template <class V>
V completionOf(const std::function<void(std::function<void(V)>)>& start)
{
    struct Seen {
        int count = 0;
        bool onMainThread = true;
        bool returned = false;
        bool beforeReturn = false;
        std::optional<V> value;
    };
    auto seen = std::make_shared<Seen>();
    start([seen](V value) {
        ++seen->count;
        seen->beforeReturn = seen->beforeReturn || !seen->returned;
        seen->onMainThread = seen->onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        seen->value = std::move(value);
    });
    seen->returned = true;
    EXPECT_TRUE(waitUntil([&] { return seen->count > 0; }, std::chrono::seconds(15)));
    // Give a stray second completion the chance to show.
    waitUntil([&] { return seen->count > 1; }, std::chrono::milliseconds(30));
    EXPECT_EQ(seen->count, 1);
    EXPECT_TRUE(seen->onMainThread);
    EXPECT_FALSE(seen->beforeReturn) << "never called inside the call";
    return seen->value ? std::move(*seen->value) : V{};
}

// The API error of a failed outcome; none for a success or another kind of error.
template <class T>
std::optional<EngineAPIError> apiErrorOf(const RequestOutcome<T>& outcome)
{
    if (outcome)
        return std::nullopt;
    if (const auto* e = std::get_if<EngineAPIError>(&outcome.error()))
        return *e;
    return std::nullopt;
}

inline const EngineAPIError kRedactedReply = EngineAPIError::invalidResponse(QStringLiteral("<redacted>"));

} // namespace orvane::testing
