#pragma once

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

namespace orvane {

// Starts an asynchronous call and runs the event loop until its completion gives a value; a failed expectation and
// a default value when none came within `limit`.
template <class T>
T awaitValue(const std::function<void(std::function<void(T)>)>& start,
             std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    std::optional<T> out;
    start([&out](T value) { out = std::move(value); });
    EXPECT_TRUE(waitUntil([&] { return out.has_value(); }, limit));
    return out ? std::move(*out) : T{};
}

} // namespace orvane
