#include "graph/RingsMotionState.h"

#include "foundation/strict/TextOrder.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/time/RelativeAge.h"
#include "graph/LensClassifier.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace orvane {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Below this a sum of unit vectors has no direction.
constexpr double kDirectionThreshold = 1e-9;
constexpr double kSnap = 0.0005;

double ringPhaseOffset(int ring)
{
    return 0.31 * ring;
}

double jitterHalfRange(int ring)
{
    return ring <= 2 ? 9.0 : 15.0;
}

struct Placed {
    const Relationship* person = nullptr;
    const RingNodeMotion* anchor = nullptr; // the old node when the person was already on this ring
    double theta = 0;                       // where the dot is drawn now, or starts
    double rho = 0;                         // theta relative to the ring's offset, in [0, 2π)
};

bool idLess(const Placed& a, const Placed& b)
{
    return strict::textLess(a.person->peer_id, b.person->peer_id);
}

void layOutRing(int w, const std::vector<const Relationship*>& people, const QHash<QString, RingNodeMotion>& oldNodes,
                double clock, QHash<QString, RingNodeMotion>& newNodes)
{
    const auto n = static_cast<qint64>(people.size());
    const double offset = ringPhaseOffset(w);

    std::vector<Placed> placed;
    placed.reserve(people.size());
    for (const Relationship* person : people)
        placed.push_back(Placed{.person = person});
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        const double sa = a.person->lifetime_score.value_or(0.0);
        const double sb = b.person->lifetime_score.value_or(0.0);
        if (sa != sb)
            return sa > sb;
        return idLess(a, b);
    });

    // Where each dot is now: an anchored one where it is drawn, a newcomer at its
    // place in score order.
    for (qint64 j = 0; j < n; ++j) {
        Placed& p = placed[static_cast<size_t>(j)];
        const auto old = oldNodes.constFind(p.person->peer_id);
        if (old != oldNodes.cend() && old->tier == w) {
            p.anchor = &*old;
            p.theta = old->homeAngle + ringDrift(kTwoPi * old->slot, w, clock);
        } else {
            const double phase = kTwoPi * static_cast<double>(j) / static_cast<double>(n);
            p.theta = offset + phase + ringDrift(phase, w, clock);
        }
        p.rho = std::fmod(p.theta - offset, kTwoPi);
        if (p.rho < 0)
            p.rho += kTwoPi;
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        if (a.rho != b.rho)
            return a.rho < b.rho;
        return idLess(a, b);
    });

    // Turn the list so the anchored people land as near their old slots as the
    // new count allows.
    double sumCos = 0;
    double sumSin = 0;
    for (qint64 j = 0; j < n; ++j) {
        if (const RingNodeMotion* anchor = placed[static_cast<size_t>(j)].anchor) {
            const double a = kTwoPi * (anchor->slot - static_cast<double>(j) / static_cast<double>(n));
            sumCos += std::cos(a);
            sumSin += std::sin(a);
        }
    }
    if (std::hypot(sumCos, sumSin) > kDirectionThreshold) {
        const auto e = static_cast<qint64>(std::round(std::atan2(sumSin, sumCos) / kTwoPi * static_cast<double>(n)));
        const qint64 k = ((n - e) % n + n) % n;
        std::rotate(placed.begin(), placed.begin() + k, placed.end());
    }

    // Spread the newcomers evenly over the arc between the anchors around them.
    std::vector<qint64> anchors;
    for (qint64 j = 0; j < n; ++j) {
        if (placed[static_cast<size_t>(j)].anchor)
            anchors.push_back(j);
    }
    for (size_t i = 0; i < anchors.size(); ++i) {
        const qint64 a = anchors[i];
        const qint64 b = anchors[(i + 1) % anchors.size()];
        // With a single anchor b is a, and the gap is everyone else.
        const qint64 gap = (b - a - 1 + n) % n;
        if (gap == 0)
            continue;
        const double thetaA = placed[static_cast<size_t>(a)].theta;
        double arc = std::fmod(placed[static_cast<size_t>(b)].theta - thetaA, kTwoPi);
        if (arc <= 0)
            arc += kTwoPi;
        for (qint64 m = 1; m <= gap; ++m)
            placed[static_cast<size_t>((a + m) % n)].theta = thetaA
                                                             + arc * static_cast<double>(m)
                                                                   / static_cast<double>(gap + 1);
    }

    // The new records: drawn where they are now, resting at their even slot.
    std::vector<RingNodeMotion> records;
    records.reserve(placed.size());
    for (qint64 j = 0; j < n; ++j) {
        const Placed& p = placed[static_cast<size_t>(j)];
        const double slot = static_cast<double>(j) / static_cast<double>(n);
        const double phase = kTwoPi * slot;
        records.push_back(RingNodeMotion{
            .tier = w,
            .homeAngle = p.theta - ringDrift(phase, w, clock),
            .restingAngle = offset + phase,
            .slot = slot,
            .radiusJitter = (stableUnitHash(p.person->peer_id, 1) - 0.5) * 2 * jitterHalfRange(w),
            .label = ringLabel(*p.person, w),
        });
    }

    // Bring each resting angle within half a turn of the ring's mean offset, so
    // no dot glides the long way round.
    sumCos = 0;
    sumSin = 0;
    for (const RingNodeMotion& r : records) {
        sumCos += std::cos(r.restingAngle - r.homeAngle);
        sumSin += std::sin(r.restingAngle - r.homeAngle);
    }
    const double mean = std::hypot(sumCos, sumSin) > kDirectionThreshold
                            ? std::atan2(sumSin, sumCos)
                            : records.front().restingAngle - records.front().homeAngle;
    for (RingNodeMotion& r : records) {
        double d = std::fmod(r.restingAngle - r.homeAngle - mean, kTwoPi);
        if (d > std::numbers::pi)
            d -= kTwoPi;
        if (d < -std::numbers::pi)
            d += kTwoPi;
        r.restingAngle = r.homeAngle + mean + d;
    }

    for (size_t j = 0; j < records.size(); ++j)
        newNodes.insert(placed[j].person->peer_id, std::move(records[j]));
}

} // namespace

double ringDrift(double phase, int ring, double clock)
{
    return 0.00032 / ring * clock + 0.085 * std::sin(phase + 0.0011 * clock)
           + 0.045 * std::sin(3 * phase + 0.0007 * clock + 1.7);
}

double RingNodeMotion::drawnAngle(double clock) const
{
    return homeAngle + ringDrift(kTwoPi * slot, std::max(tier, 1), clock);
}

QString ringLabel(const Relationship& person, int ring)
{
    if (ring > 2)
        return {};
    const QString name = person.display_name && !person.display_name->isEmpty() ? *person.display_name
                                                                                : QStringLiteral("Unknown");
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    QString initials;
    for (qsizetype i = 0; i < std::min<qsizetype>(words.size(), 2); ++i)
        initials += firstGrapheme(words[i]);
    return uppercased(initials);
}

int RingsMotionState::ringOf(const Relationship& person)
{
    return static_cast<int>(std::clamp<qint64>(LensClassifier::ring(person).value_or(5), 1, 5));
}

void RingsMotionState::sync(const QList<Relationship>& people)
{
    std::array<std::vector<const Relationship*>, 5> rings;
    for (const Relationship& person : people)
        rings[static_cast<size_t>(ringOf(person) - 1)].push_back(&person);

    QHash<QString, RingNodeMotion> newNodes;
    newNodes.reserve(people.size());
    for (int w = 1; w <= 5; ++w) {
        if (!rings[static_cast<size_t>(w - 1)].empty())
            layOutRing(w, rings[static_cast<size_t>(w - 1)], nodes, clock, newNodes);
    }
    nodes = std::move(newNodes);
    positions.removeIf([this](QHash<QString, QPointF>::iterator it) { return !nodes.contains(it.key()); });
}

double RingsMotionState::advance(const QDateTime& now, double targetSpeed)
{
    // A long pause counts as at most three frames.
    const double frames = lastTick ? std::clamp(static_cast<double>(lastTick->msecsTo(now)) * 60.0 / 1000.0, 0.0, 3.0)
                                   : 0.0;
    lastTick = now;
    speedMultiplier += (targetSpeed - speedMultiplier) * (1 - std::pow(0.92, frames));
    clock += frames * speedMultiplier;
    // Glides go on while the clock stands still, so moved dots still reach their
    // slots.
    const double glide = 1 - std::pow(0.88, frames);
    for (RingNodeMotion& node : nodes) {
        const double gap = node.restingAngle - node.homeAngle;
        if (std::abs(gap) < kSnap)
            node.homeAngle = node.restingAngle;
        else
            node.homeAngle += gap * glide;
    }
    return frames;
}

} // namespace orvane
