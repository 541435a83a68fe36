/*
 * Converts a backfill job to and from JSON through one field table, and hashes the same three
 * members that equality compares. A new member must join the table to be carried in JSON.
 */
#include "graph/ActiveBackfillJob.h"

#include "foundation/json/Fields.h"

#include "graph/RecordHash.h"

namespace orvane {

namespace {

const auto kActiveBackfillJobFields = json::fields<ActiveBackfillJob>(
    json::required("job_id", &ActiveBackfillJob::job_id), json::optional("started_at", &ActiveBackfillJob::started_at),
    json::optional("progress", &ActiveBackfillJob::progress));

} // namespace

json::Decoded<ActiveBackfillJob> ActiveBackfillJob::decode(const QJsonValue& value)
{
    return kActiveBackfillJobFields.decode(value);
}

QJsonObject ActiveBackfillJob::encode() const
{
    return kActiveBackfillJobFields.encode(*this);
}

size_t qHash(const ActiveBackfillJob& job, size_t seed) noexcept
{
    // Entries are summed, so the order they come in never changes the hash.
    std::optional<size_t> progress;
    if (job.progress) {
        // An empty map gives a present 0 while a missing map stays nullopt, matching the
        // distinction equality makes.
        progress = 0;
        for (auto it = job.progress->cbegin(); it != job.progress->cend(); ++it)
            *progress += qHashMulti(0, it.key(), it.value());
    }
    return RecordHash(seed).add(job.job_id).add(job.started_at).add(progress).value();
}

} // namespace orvane
