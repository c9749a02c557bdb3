/*
 * Applies a preset's display modes and arrangement in one system display-configuration
 * transaction: begin, configure modes, configure origins, then complete permanently. The
 * arrangement is applied only when every display it names is connected and one item is marked
 * main; otherwise only the resolutions go through applyResolutionsOnly. Origins are shifted so the
 * main display sits at 0,0, and the free-spot helpers place connected displays the preset does not
 * name next to existing frames. A single refused mode or origin does not stop the transaction but
 * makes the result false; failures are reported to the console and to telemetry.
 */
#include "core/DisplayArrangement.h"

#include "core/DisplayModes.h"
#include "core/DisplayStore.h"
#include "core/TelemetryStore.h"
#include "platform/Console.h"
#include "platform/ConsoleLine.h"
#include "platform/DisplayConfiguration.h"
#include "platform/DisplayFacts.h"
#include "platform/MainThread.h"
#include "platform/Notifications.h"

#include <QPointer>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace displayconfig = platform::displayconfig;

bool arrangementFramesOverlap(const QRectF& a, const QRectF& b)
{
    const double width = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
    const double height = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    return width > 1 && height > 1;
}

std::optional<QPointF> arrangementFreeSpot(const std::vector<QRectF>& placed, const QSizeF& size)
{
    // A candidate is free when it overlaps none of the placed frames.
    const auto free = [&](const QPointF& origin) {
        const QRectF candidate(origin, size);
        return std::none_of(placed.begin(), placed.end(), [&](const QRectF& r) { return arrangementFramesOverlap(candidate, r); });
    };
    // Each placed frame, in order, offers four spots: right and left of it aligned to its top,
    // then past its bottom and past its top aligned to its left. The first free spot wins.
    // Example: one 1920x1080 frame at 0,0 and a 1280x720 display give 1920,0.
    for (const QRectF& r : placed)
        for (const QPointF& candidate : {QPointF(r.right(), r.top()), QPointF(r.left() - size.width(), r.top()),
                                         QPointF(r.left(), r.bottom()), QPointF(r.left(), r.top() - size.height())})
            if (free(candidate))
                return candidate;
    // None when every side of every frame is blocked.
    return std::nullopt;
}

QPointF arrangementFreeOrigin(const std::vector<ArrangementItem>& placed, const QSizeF& size)
{
    // The first display placed goes at the origin.
    if (placed.empty())
        return QPointF(0, 0);
    std::vector<QRectF> frames;
    for (const ArrangementItem& item : placed)
        frames.emplace_back(item.origin, item.size);
    if (const auto spot = arrangementFreeSpot(frames, size))
        return *spot;
    // Fallback: the spot right of the frame reaching furthest right, aligned to its top; on a tie
    // the first such frame is kept.
    const QRectF* furthest = &frames.front();
    for (const QRectF& frame : frames)
        if (frame.right() > furthest->right())
            furthest = &frame;
    return furthest->topLeft() + QPointF(furthest->width(), 0);
}

namespace {

QString decimal(qsizetype n)
{
    return QString::number(n);
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// The origin in the system's 32-bit coordinates, truncated toward zero; none when it has no such form.
std::optional<std::pair<int32_t, int32_t>> integerOrigin(const QPointF& origin)
{
    // Truncation goes toward zero, so 1920.7 gives 1920 and -0.5 gives 0; NaN, infinity or a value
    // beyond the int32 range gives none.
    const auto fits = [](double v) {
        return std::isfinite(v) && std::trunc(v) >= double(std::numeric_limits<int32_t>::min())
            && std::trunc(v) <= double(std::numeric_limits<int32_t>::max());
    };
    if (!fits(origin.x()) || !fits(origin.y()))
        return std::nullopt;
    return std::make_pair(int32_t(std::trunc(origin.x())), int32_t(std::trunc(origin.y())));
}

// The modes as the system's signed mode numbers; `allTaken` is false when one had to be refused.
std::vector<std::pair<uint32_t, int32_t>> signedModes(const std::map<uint32_t, uint32_t>& resolutions, bool& allTaken)
{
    // Modes for which signedModeNumber gives no value are dropped. allTaken is only ever cleared
    // here, so callers start it at true.
    std::vector<std::pair<uint32_t, int32_t>> modes;
    for (const auto& [displayID, modeNumber] : resolutions) {
        if (const auto mode = signedModeNumber(displayID, modeNumber))
            modes.emplace_back(displayID, *mode);
        else
            allTaken = false;
    }
    return modes;
}

// Puts the modes into the configuration; returns how many it took.
int configureModes(const displayconfig::ConfigurationRef& configuration,
                   const std::vector<std::pair<uint32_t, int32_t>>& modes, bool& allTaken)
{
    int taken = 0;
    for (const auto& [displayID, mode] : modes) {
        // A nonzero error skips that display's mode without aborting the remaining ones.
        if (const int32_t error = displayconfig::configureMode(configuration, displayID, mode)) {
            platform::printLine(QStringLiteral("[DisplayStore] Failed to configure display mode %1 for display %2: %3")
                                    .arg(mode)
                                    .arg(displayID)
                                    .arg(displayconfig::errorText(error)));
            allTaken = false;
            continue;
        }
        ++taken;
    }
    return taken;
}

} // namespace

bool DisplayStore::applyResolutionsAndArrangement(const std::map<uint32_t, uint32_t>& resolutions,
                                                  const std::optional<std::vector<ArrangementItem>>& arrangement)
{
    // A request with nothing in it counts as success, and no transaction is started.
    if (resolutions.empty() && !arrangement)
        return true;
    TelemetryStore& telemetry = TelemetryStore::shared();

    std::optional<std::vector<ArrangementItem>> working;
    if (arrangement) {
        // Presence is checked with sets of UUIDs, so a UUID named twice in the preset counts once,
        // and displays without a UUID never count as connected.
        std::set<QString> connected;
        for (const DisplayPtr& d : m_connectedDisplays)
            if (const auto uuid = d->displayUUID())
                connected.insert(*uuid);
        std::set<QString> named;
        for (const ArrangementItem& item : *arrangement)
            named.insert(item.displayUuid);
        const auto missing = std::count_if(named.begin(), named.end(), [&](const QString& uuid) { return !connected.count(uuid); });
        if (missing > 0) {
            platform::printLine(QStringLiteral("[Lumivo] Display arrangement skipped: not all displays from preset are connected"));
            // The notification is posted on the main thread and is dropped if the store is gone by
            // then.
            QPointer<DisplayStore> self(this);
            platform::runOnMain([self] {
                if (self)
                    self->postArrangementSkipped();
            });
            telemetry.send(QStringLiteral("arrangement_error"), {{QStringLiteral("reason"), QStringLiteral("missing_displays")},
                                                                 {QStringLiteral("missing_count"), decimal(missing)},
                                                                 {QStringLiteral("arrangement_count"), decimal(qsizetype(arrangement->size()))},
                                                                 {QStringLiteral("connected_count"), decimal(qsizetype(connected.size()))}});
            // Falls back to the resolutions alone; with no resolutions the result is false,
            // because the arrangement was not applied.
            return !resolutions.empty() && applyResolutionsOnly(resolutions);
        }
        // The first item marked main is the reference; any later item marked main is shifted like
        // the rest.
        const auto main = std::find_if(arrangement->begin(), arrangement->end(), [](const ArrangementItem& i) { return i.isMain; });
        if (main == arrangement->end()) {
            telemetry.send(QStringLiteral("arrangement_error"), {{QStringLiteral("reason"), QStringLiteral("no_main_display")},
                                                                 {QStringLiteral("arrangement_count"), decimal(qsizetype(arrangement->size()))}});
            return !resolutions.empty() && applyResolutionsOnly(resolutions);
        }
        // The main display sits at the origin of the global space; the others keep their places around it.
        working.emplace();
        const QPointF mainOrigin = main->origin;
        for (ArrangementItem item : *arrangement) {
            item.origin -= mainOrigin;
            working->push_back(item);
        }
        // Each connected display the preset does not name gets a free origin next to the frames
        // placed so far, including displays added earlier in this loop, sized by its current
        // bounds.
        for (const DisplayPtr& d : m_connectedDisplays) {
            const auto uuid = d->displayUUID();
            if (!uuid || named.count(*uuid))
                continue;
            const QSizeF size = platform::displays::bounds(d->id()).size();
            working->push_back({*uuid, arrangementFreeOrigin(*working, size), size, false});
        }
    }

    bool allApplied = true;
    const auto modes = signedModes(resolutions, allApplied);
    // With no arrangement this point is reached only when resolutions were given, so an empty mode
    // list here means every mode was refused.
    if (modes.empty() && !working)
        return false; // every mode was refused

    // Shared by the begin and complete failures of this transaction.
    const auto configurationError = [&](const char* reason, int32_t error) {
        telemetry.send(QStringLiteral("display_config_error"), {{QStringLiteral("reason"), QLatin1String(reason)},
                                                                {QStringLiteral("error_code"), QString::number(error)},
                                                                {QStringLiteral("resolution_count"), decimal(qsizetype(resolutions.size()))},
                                                                {QStringLiteral("has_arrangement"), boolText(bool(working))}});
    };
    displayconfig::ConfigurationRef configuration;
    // A zero error that comes with no configuration reference is also a failure.
    if (const int32_t error = displayconfig::beginConfiguration(&configuration); error || !configuration) {
        platform::printLine(QStringLiteral("Failed to begin display configuration: ") + displayconfig::errorText(error));
        configurationError("begin_failed", error);
        return false;
    }
    const int modesTaken = configureModes(configuration, modes, allApplied);
    if (working) {
        // Each working item is matched to a connected display by UUID; an item with no match is
        // skipped.
        for (const ArrangementItem& item : *working) {
            const auto display = std::find_if(m_connectedDisplays.begin(), m_connectedDisplays.end(),
                                              [&](const DisplayPtr& d) { return d->displayUUID() == item.displayUuid; });
            if (display == m_connectedDisplays.end())
                continue;
            const QString name = (*display)->name();
            const auto origin = integerOrigin(item.origin);
            if (!origin) {
                // A stored origin beyond the display space cannot be given to the system.
                platform::printLine(platform::consoleLine(u"Failed to configure display origin for %1: the origin is outside the display space", name));
                allApplied = false;
                continue;
            }
            // An origin failure is logged and reported, but the remaining displays are still
            // configured.
            if (const int32_t error = displayconfig::configureOrigin(configuration, (*display)->id(), origin->first, origin->second)) {
                platform::printLine(platform::consoleLine(u"Failed to configure display origin for %1: %2", name, displayconfig::errorText(error)));
                telemetry.send(QStringLiteral("display_config_error"), {{QStringLiteral("reason"), QStringLiteral("origin_failed")},
                                                                        {QStringLiteral("error_code"), QString::number(error)},
                                                                        {QStringLiteral("display_name"), name}});
                allApplied = false;
            }
        }
    }
    // After begin, completion is the only step whose failure makes the result false outright;
    // earlier per-display failures only clear allApplied.
    if (const int32_t error = displayconfig::completeConfiguration(configuration, displayconfig::ConfigureOption::permanently)) {
        platform::printLine(QStringLiteral("Failed to complete display configuration: ") + displayconfig::errorText(error));
        configurationError("complete_failed", error);
        return false;
    }
    // Resolution telemetry goes out only when at least one mode was configured.
    if (modesTaken > 0)
        telemetry.send(QStringLiteral("preset_resolutions_applied"));
    if (working)
        telemetry.send(QStringLiteral("preset_arrangement_applied"));
    // True only when every mode and every origin was configured and the transaction completed.
    return allApplied;
}

// The same transaction without origins, called directly or as the fallback when an arrangement
// cannot be applied.
bool DisplayStore::applyResolutionsOnly(const std::map<uint32_t, uint32_t>& resolutions)
{
    if (resolutions.empty())
        return true;
    TelemetryStore& telemetry = TelemetryStore::shared();
    bool allApplied = true;
    const auto modes = signedModes(resolutions, allApplied);
    // When every mode was refused there is nothing to configure, so no transaction is begun.
    if (modes.empty())
        return false; // every mode was refused

    const auto configurationError = [&](const char* reason, int32_t error) {
        telemetry.send(QStringLiteral("display_config_error"), {{QStringLiteral("reason"), QLatin1String(reason)},
                                                                {QStringLiteral("error_code"), QString::number(error)},
                                                                {QStringLiteral("resolution_count"), decimal(qsizetype(resolutions.size()))}});
    };
    displayconfig::ConfigurationRef configuration;
    if (const int32_t error = displayconfig::beginConfiguration(&configuration); error || !configuration) {
        platform::printLine(QStringLiteral("Failed to begin display configuration: ") + displayconfig::errorText(error));
        configurationError("begin_failed_resolutions_only", error);
        return false;
    }
    const int modesTaken = configureModes(configuration, modes, allApplied);
    if (const int32_t error = displayconfig::completeConfiguration(configuration, displayconfig::ConfigureOption::permanently)) {
        platform::printLine(QStringLiteral("Failed to complete display configuration: ") + displayconfig::errorText(error));
        configurationError("complete_failed_resolutions_only", error);
        return false;
    }
    if (modesTaken > 0)
        telemetry.send(QStringLiteral("preset_resolutions_applied"));
    return allApplied;
}

// Posts the skipped-arrangement notice with its message in the user info; the caller runs it on
// the main thread.
void DisplayStore::postArrangementSkipped()
{
    platform::NotificationCenter::shared().post(
        QStringLiteral("DisplayArrangementSkipped"), QVariant(),
        QVariantMap{{QStringLiteral("message"),
                     QStringLiteral("Not all displays from the preset are connected. The display arrangement was not applied.")}});
}
