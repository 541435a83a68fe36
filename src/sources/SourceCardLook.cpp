#include "sources/SourceCardLook.h"

#include "foundation/time/RelativeAge.h"
#include "platform/LinuxWording.h"
#include "platform/LocalSourceApps.h"
#include "sources/SourceSettingsStore.h"

#include <QLocale>

namespace orvane {

QString messageCountText(qint64 count)
{
    return QLocale().toString(count) + QStringLiteral(" msgs");
}

SourceHealthLine SourceHealthLine::of(const SourceHealth& health, const QDateTime& now)
{
    SourceHealthLine line;
    if (health.ingestion_state_last_synced_at)
        line.synced = QStringLiteral("synced ") + relativeAge(parseISODate(health.ingestion_state_last_synced_at), now);
    line.count = messageCountText(health.messages_count);
    if (health.ingestion_state_last_error && !health.ingestion_state_last_error->trimmed().isEmpty())
        line.chip = QString::fromUtf8(kChipText);
    if (health.active_backfill_job) {
        QString loaded;
        if (const auto& progress = health.active_backfill_job->progress) {
            if (const auto it = progress->constFind(QStringLiteral("messages_loaded")); it != progress->cend())
                loaded = it->displayText();
        }
        line.backfill = loaded.isEmpty() ? QStringLiteral("backfilling")
                                         : QStringLiteral("backfilling (") + loaded + QStringLiteral(")");
    }
    return line;
}

std::optional<QString> SourceCardLook::switchKeyOf(const std::optional<QString>& sourceKey)
{
    if (sourceKey && SourceDescriptor::switchKeys().contains(*sourceKey))
        return sourceKey;
    return std::nullopt;
}

SourceCardLook SourceCardLook::of(const Input& input, const SourceSettingsStore& switches, OrvaneProduct product,
                                  const QDateTime& now)
{
    SourceCardLook look;
    // A source whose app this computer cannot have, and one the line says is not here at all (nothing of it arrives
    // from elsewhere either): its switch shows off and takes no click, whatever was chosen before, like any other row
    // that cannot read here.
    const bool presentHere = !input.sourceKey || LocalSourceApps::current()->isPresent(*input.sourceKey);
    const bool absentHere = !presentHere && input.detail == QLatin1String(LinuxWording::kNotAvailableHere);
    look.shown = SourceDescriptor::isShown(input.sourceKey, product);
    look.switchKey = switchKeyOf(input.sourceKey);
    const std::optional<SourceSettings> settings = switches.settings();
    // The store counts a flip that is not saved yet, so the card follows it at once.
    look.switchedOff = look.switchKey && settings && !switches.isOn(*look.switchKey);
    look.dimmed = look.switchedOff || !input.connected;
    look.lifecycle = input.sourceKey ? SourceDescriptor::lifecycle(*input.sourceKey, product)
                                     : SourceLifecycle::shipped;

    if (!look.switchKey) {
        look.trailing = Trailing::actions;
    } else if (!settings) {
        look.trailing = switches.readFailed() ? Trailing::nothing : Trailing::checking;
    } else {
        look.trailing = Trailing::toggle;
        look.switchOn = !absentHere && switches.isOn(*look.switchKey);
        // One this computer cannot have can be switched off, never on.
        look.switchEnabled = settings->recorded && !absentHere && (look.switchOn || presentHere);
    }
    look.actionsBelow = look.switchKey && !look.switchedOff && !absentHere;

    // Off, unless the line says it could never be on here.
    if (look.switchedOff && (presentHere || input.detail != QLatin1String(LinuxWording::kNotAvailableHere)))
        look.detail = QString::fromUtf8(kOffText);
    else
        look.detail = input.detail;

    if (input.health && input.connected && !look.switchedOff)
        look.health = SourceHealthLine::of(*input.health, now);
    return look;
}

} // namespace orvane
