#include "graph/ActiveBackfillJob.h"

#include "graph/RecordHash.h"

namespace orvane {

json::Decoded<ActiveBackfillJob> ActiveBackfillJob::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    ActiveBackfillJob job;
    r.read("job_id", job.job_id).read("started_at", job.started_at).read("progress", job.progress);
    return r.finish(std::move(job));
}

QJsonObject ActiveBackfillJob::encode() const
{
    QJsonObject o;
    json::put(o, "job_id", job_id);
    json::put(o, "started_at", started_at);
    json::put(o, "progress", progress);
    return o;
}

size_t qHash(const ActiveBackfillJob& job, size_t seed) noexcept
{
    // Entries are summed, so the order they come in never changes the hash.
    std::optional<size_t> progress;
    if (job.progress) {
        progress = 0;
        for (auto it = job.progress->cbegin(); it != job.progress->cend(); ++it)
            *progress += qHashMulti(0, it.key(), it.value());
    }
    return RecordHash(seed).add(job.job_id).add(job.started_at).add(progress).value();
}

} // namespace orvane
