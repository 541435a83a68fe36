/*
 * Checks the text shown to the user for the error kinds in its table, and that request ids and raw
 * reply text stay out of it.
 */
#include "session/EngineAPIError.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(EngineAPIErrorTest, DescriptionsNeverShowTheRequestIdOrRawText)
{
    // Both forms of rateLimited are here: 30 gives "in 30s", and no value gives "shortly". Three
    // rows carry a req- id so that the check for leaked ids has something to find.
    const std::pair<EngineAPIError, QString> rows[] = {
        {EngineAPIError::serverError(503, "Internal server error", QStringLiteral("req-1")),
         "Server error (503): Internal server error"},
        {EngineAPIError::invalidResponse("<redacted>"), "Invalid response from engine"},
        {EngineAPIError::validationError("Name is required", QStringLiteral("req-2")),
         "Validation error: Name is required"},
        {EngineAPIError::notFound("Request error", std::nullopt), "Not found: Request error"},
        {EngineAPIError::rateLimited(30, QStringLiteral("req-3")), "Too many requests — try again in 30s"},
        {EngineAPIError::rateLimited(std::nullopt, std::nullopt), "Too many requests — try again shortly"},
        {EngineAPIError::engineOffline(), "Engine is not running"},
        {EngineAPIError::timeout(), "Engine is busy…"},
    };
    for (const auto& [error, text] : rows) {
        EXPECT_EQ(error.description(), text);
        // Kept apart from the comparison above, so an id still fails here if someone edits a row's
        // expected text to include it.
        EXPECT_FALSE(error.description().contains("req-"));
    }
    // A message that looks like a placeholder is shown as written.
    EXPECT_EQ(EngineAPIError::serverError(500, "%1 %2", std::nullopt).description(), "Server error (500): %1 %2");
}

} // namespace
} // namespace orvane
