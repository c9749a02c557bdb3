/*
 * Drives extra brightness on eligible displays with two pieces per display ID. An
 * OverlayWindowController keeps a one-pixel window at the screen's top-left that shows
 * extended-range content, and a GammaTable holds the display's captured transfer curve, which is
 * installed scaled by factor(level). UltraBrightControl keeps both in maps keyed by display ID,
 * with the last table it installed, decides eligibility from a ValidationInput snapshot, and
 * re-runs sync whenever screen parameters change. enable captures the curve before presenting the
 * window; disable reinstalls factor 1 before forgetting the capture.
 */
#include "core/UltraBrightControl.h"

#include "core/Display.h"
#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "core/SystemInfo.h"
#include "core/TextFolding.h"
#include "platform/AVService.h"
#include "platform/DisplayFacts.h"
#include "platform/Notifications.h"
#include "platform/SharedInstance.h"
#include "platform/Variants.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Macs whose built-in panel can show extra brightness.
const std::array<const char*, 25> builtInModels{
    "MacBookPro18,1", "MacBookPro18,2", "MacBookPro18,3", "MacBookPro18,4", "Mac14,5",  "Mac14,6",  "Mac14,9",
    "Mac14,10",       "Mac15,3",        "Mac15,6",        "Mac15,7",        "Mac15,8",  "Mac15,9",  "Mac15,10",
    "Mac15,11",       "Mac16,1",        "Mac16,5",        "Mac16,6",        "Mac16,7",  "Mac16,8",  "Mac17,2",
    "Mac17,6",        "Mac17,7",        "Mac17,8",        "Mac17,9"};
// The newer of them, whose panels take a smaller step.
constexpr size_t firstReducedGainModel = 8; // "Mac15,3"

// Looks the model up from index `from` onward: 0 covers every listed Mac, firstReducedGainModel
// only the later part of the list.
bool listed(const QString& model, size_t from)
{
    return std::any_of(builtInModels.begin() + from, builtInModels.end(),
                       [&](const char* m) { return model == QLatin1String(m); });
}

constexpr uint32_t joinsAllSpacesStationaryIgnoresCycle = 0x51;
constexpr int overlayWindowLevel = 1000;

// The top-left point of a screen, where the overlay lives.
QPoint pinPoint(const platform::screens::Screen& screen)
{
    return screen.frame.topLeft();
}

} // namespace

// ---- GammaTable ---------------------------------------------------------------------------------

std::optional<GammaTable> GammaTable::capture(uint32_t displayID)
{
    platform::gamma::Table table;
    if (!platform::gamma::transferTable(displayID, table))
        return std::nullopt;
    // Each channel is resized to tableSize, padding with zeros or cutting, so every captured
    // channel has one length.
    table.red.resize(platform::gamma::tableSize);
    table.green.resize(platform::gamma::tableSize);
    table.blue.resize(platform::gamma::tableSize);
    return GammaTable{table.red, table.green, table.blue};
}

platform::gamma::Table GammaTable::scaled(float factor) const
{
    platform::gamma::Table table{redTable, greenTable, blueTable};
    // Every entry, the top of the curve included, is multiplied; e.g. factor 1.295 takes 0.8 to
    // 1.036.
    for (auto* channel : {&table.red, &table.green, &table.blue})
        for (float& v : *channel)
            v *= factor;
    return table;
}

bool GammaTable::isScaledUpIn(const platform::gamma::Table& table) const
{
    const std::array<std::pair<const std::vector<float>*, const std::vector<float>*>, 3> channels{
        {{&redTable, &table.red}, {&greenTable, &table.green}, {&blueTable, &table.blue}}};
    // The factor is what the top of the curve was raised by.
    float top = 0, scaledTop = 0;
    // The tops are taken across all three channels together, so a single factor has to explain
    // every channel.
    for (const auto& [own, other] : channels) {
        if (own->size() != other->size())
            return false;
        for (size_t i = 0; i < own->size(); ++i) {
            top = std::max(top, (*own)[i]);
            scaledTop = std::max(scaledTop, (*other)[i]);
        }
    }
    // Tops equal within 0.01% mean the table was not raised; a capture whose top is not above 0
    // never matches.
    if (top <= 0 || scaledTop <= top * 1.0001f)
        return false;
    const float factor = scaledTop / top;
    // Every entry must then be the captured one times the factor, within a tolerance that grows
    // with it; e.g. tops 0.8 and 1.2 give factor 1.5, so an entry of 0.4 must read 0.6.
    for (const auto& [own, other] : channels)
        for (size_t i = 0; i < own->size(); ++i)
            if (std::abs((*own)[i] * factor - (*other)[i]) > 1e-4f * factor)
                return false;
    return true;
}

void GammaTable::apply(float factor, uint32_t displayID) const
{
    // Installs a scaled copy; the held tables stay unchanged, so repeated applies never compound.
    platform::gamma::setTransferTable(displayID, scaled(factor));
}

// ---- OverlayWindowController --------------------------------------------------------------------

OverlayWindowController::OverlayWindowController(uint32_t displayID, const platform::screens::Screen& screen)
    : m_screen(screen)
{
    platform::windows::WindowSpec windowOptions;
    windowOptions.displayID = displayID;
    // Starts as a 1×1 frame; present moves it and pin keeps it at the screen's top-left.
    windowOptions.frame = QRect(0, 0, 1, 1);
    windowOptions.collectionBehavior = joinsAllSpacesStationaryIgnoresCycle;
    windowOptions.level = overlayWindowLevel;
    windowOptions.alpha = 1.0;
    windowOptions.background = {0, 0, 0, 0}; // clear
    // Mouse events pass through, so the pixel never takes clicks.
    windowOptions.ignoresMouse = true;
    m_window = platform::windows::create(windowOptions);
    platform::windows::observeMoves(m_window, [this](QPoint) { windowDidMove(); });
}

OverlayWindowController::~OverlayWindowController()
{
    platform::windows::close(m_window);
}

bool OverlayWindowController::present(const QRect& rect)
{
    // A failed frame change makes present fail, and callers then disable the display.
    if (!platform::windows::setFrame(m_window, rect))
        return false;
    pin();
    platform::windows::orderFront(m_window);
    const double edr = m_screen.maximumExtendedDynamicRange;
    const double ref = m_screen.maximumReferenceExtendedDynamicRange;
    // The extended-range colour: e.g. headroom 4 over reference 1 gives 4 − 1 = 3; any ratio up to
    // 2 gives 1, and a reference below 1 counts as 1.
    const double c = std::max(1.0, edr / std::max(1.0, ref) - 1.0);
    return platform::windows::showExtendedRange(m_window, {c, c, c, 1.0});
}

bool OverlayWindowController::placedDifferentlyOn(const platform::screens::Screen& screen) const
{
    // Any change of frame or of either headroom value counts; sync then rebuilds through enable.
    return screen.frame != m_screen.frame || screen.maximumExtendedDynamicRange != m_screen.maximumExtendedDynamicRange
        || screen.maximumReferenceExtendedDynamicRange != m_screen.maximumReferenceExtendedDynamicRange;
}

void OverlayWindowController::pin()
{
    const auto window = platform::windows::window(m_window);
    // A missing or closed window is left alone here; sync makes it anew.
    if (!window || window->closed)
        return;
    QRect frame = window->frame;
    frame.moveTopLeft(pinPoint(m_screen));
    // The frame is set only when it differs, so a move notification caused by this setFrame asks
    // for no further change.
    if (frame != window->frame)
        platform::windows::setFrame(m_window, frame);
}

void OverlayWindowController::windowDidMove()
{
    pin();
}

// ---- UltraBrightControl -------------------------------------------------------------------------

UltraBrightControl& UltraBrightControl::shared()
{
    return platform::SharedInstance<UltraBrightControl>::get();
}

void UltraBrightControl::setSharedForTesting(UltraBrightControl* stand)
{
    platform::SharedInstance<UltraBrightControl>::setStandIn(stand);
}

UltraBrightControl::UltraBrightControl()
{
    // Each screen-parameter change runs sync over the store's connected displays.
    platform::NotificationCenter::shared().observe(platform::screens::screenParametersDidChange, this,
                                                   [this](const QVariant&) { handlePotentialScreenUpdate(); });
}

UltraBrightControl::~UltraBrightControl() = default;

std::optional<QString> UltraBrightControl::macModelIdentifier()
{
    const auto raw = platform::avs::platformExpertModel();
    if (!raw)
        return std::nullopt;
    QString text = QString::fromUtf8(*raw);
    // Bytes that are not valid UTF-8 give no model rather than a garbled one, so such a Mac never
    // counts as listed.
    if (text.contains(QChar::ReplacementCharacter))
        return std::nullopt;
    const auto isControl = [](QChar c) { return c.category() == QChar::Other_Control; };
    // Control characters such as a terminating NUL are stripped from both ends.
    while (!text.isEmpty() && isControl(text.front()))
        text.remove(0, 1);
    while (!text.isEmpty() && isControl(text.back()))
        text.chop(1);
    return text;
}

QStringList UltraBrightControl::hardwareDisplayNames(const Display& display)
{
    // Up to three names: the display's own, then the screen's localised name and the hardware
    // product name, the last two only when a screen exists for the ID.
    QStringList names{display.name()};
    if (const auto screen = platform::screens::screenForDisplayID(display.id())) {
        names.append(screen->localizedName);
        if (const auto product = ioDisplayName(display.id()))
            names.append(*product);
    }
    return names;
}

bool UltraBrightControl::isAppleXDRDisplayName(const QStringList& names)
{
    QSet<QString> set;
    for (const QString& name : names) {
        // Blank names are skipped; the rest are trimmed and folded, so "PRO DISPLAY XDR " matches.
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            set.insert(caseAndAccentFolded(trimmed));
    }
    return set.contains(caseAndAccentFolded(QStringLiteral("Pro Display XDR")))
        || set.contains(caseAndAccentFolded(QStringLiteral("Studio Display XDR")));
}

UltraBrightControl::ValidationInput UltraBrightControl::validationInput(const Display& display) const
{
    // evaluate reads no system state itself; everything it decides on is gathered here.
    ValidationInput input;
    input.isFeatureEnabled = SettingsKeys::isUltraBrightEnabled().read();
    input.builtInOnly = SettingsKeys::ultraBrightOnlyOnBuiltIn().read();
    input.preferredControlType = display.effectiveControlMode();
    input.isBuiltin = platform::displays::isBuiltIn(display.id());
    input.macModelIdentifier = macModelIdentifier();
    input.displayVendorNumber = platform::displays::vendorNumber(display.id());
    input.hardwareDisplayNames = hardwareDisplayNames(display);
    input.showsExtendedRangeContent = platform::windows::canShowExtendedRange(display.id());
    return input;
}

std::optional<UltraBrightSupport> UltraBrightControl::evaluate(const ValidationInput& input)
{
    if (!input.isFeatureEnabled)
        return std::nullopt;
    // Scaled tables without extended-range content would only wash the picture out.
    if (!input.showsExtendedRangeContent)
        return std::nullopt;
    // Only displays controlled as internal or nativelySupported go on.
    if (input.preferredControlType != DisplayType::internal && input.preferredControlType != DisplayType::nativelySupported)
        return std::nullopt;
    if (input.isBuiltin) {
        // Built-in panels qualify by Mac model alone; an unreadable model gives none.
        if (input.macModelIdentifier && listed(*input.macModelIdentifier, 0))
            return UltraBrightSupport::builtInPanel;
        return std::nullopt;
    }
    // External displays further need nativelySupported control, builtInOnly off, Apple's vendor
    // number and an XDR product name.
    if (input.preferredControlType != DisplayType::nativelySupported || input.builtInOnly)
        return std::nullopt;
    if (input.displayVendorNumber != appleVendorNumber)
        return std::nullopt;
    if (isAppleXDRDisplayName(input.hardwareDisplayNames))
        return UltraBrightSupport::externalXDRDisplay;
    return std::nullopt;
}

std::optional<UltraBrightSupport> UltraBrightControl::eligibility(const Display& display)
{
    return evaluate(validationInput(display));
}

bool UltraBrightControl::isEligible(const Display& display)
{
    return eligibility(display).has_value();
}

float UltraBrightControl::gain()
{
    const auto model = macModelIdentifier();
    // The gain is the part above 1: 0.535 on the later models and 0.59 on the rest or when the
    // model cannot be read.
    return model && listed(*model, firstReducedGainModel) ? 1.535f - 1.0f : 1.59f - 1.0f;
}

float UltraBrightControl::factor(int level)
{
    // Example with gain 0.59: level 50 gives 0.59 × 50 / 100 + 1 = 1.295, level 100 gives 1.59,
    // and any level below 0 gives 1.
    const float clamped = float(std::clamp(level, 0, 100));
    return (gain() * clamped) / 100.0f + 1.0f;
}

int UltraBrightControl::restoredLevel(const Display& display)
{
    // Extra brightness lives only above a full normal brightness.
    if (display.brightness() < 100)
        return 0;
    // The record's last extra level wins over the display's in-memory value.
    if (const auto record = DisplayPreferencesStore::shared().preference(display))
        if (record->lastKnownUltrabrightBrightness)
            return *record->lastKnownUltrabrightBrightness;
    return display.xdrBrightness();
}

void UltraBrightControl::refreshCapture(uint32_t displayID)
{
    const auto held = gammaTables.find(displayID);
    if (held == gammaTables.end())
        return;
    platform::gamma::Table now;
    if (!platform::gamma::transferTable(displayID, now))
        return;
    const auto last = m_lastApplied.find(displayID);
    // The display still shows exactly what was installed last, so the capture stays.
    if (last != m_lastApplied.end() && now == last->second)
        return;
    // A boost of ours put back by someone else is no curve of the display's own: scaling it again would
    // compound the boost.
    if (held->second.isScaledUpIn(now))
        return;
    // Any other table installed since becomes the new base curve to scale.
    held->second = GammaTable{now.red, now.green, now.blue};
}

void UltraBrightControl::applyFactor(uint32_t displayID, float factor)
{
    // Refreshing first makes the factor apply to the current base curve.
    refreshCapture(displayID);
    const auto held = gammaTables.find(displayID);
    if (held == gammaTables.end())
        return;
    held->second.apply(factor, displayID);
    // The installed table is read back, so refreshCapture compares with what the system holds;
    // after a failed read only isScaledUpIn guards the next refresh.
    platform::gamma::Table installed;
    if (platform::gamma::transferTable(displayID, installed))
        m_lastApplied[displayID] = installed;
    else
        m_lastApplied.erase(displayID);
}

void UltraBrightControl::setLevel(uint32_t displayID, int level)
{
    // Without a capture there is nothing to scale, so a level set before enable does nothing.
    if (!gammaTables.count(displayID))
        return;
    applyFactor(displayID, factor(level));
}

void UltraBrightControl::enable(Display& display)
{
    const uint32_t id = display.id();
    // An ineligible display is torn down, so enable also switches off.
    if (!eligibility(display)) {
        disable(id);
        return;
    }
    const auto screen = platform::screens::screenForDisplayID(id);
    if (!screen) {
        disable(id);
        return;
    }
    const QRect rect(screen->frame.topLeft(), QSize(1, 1));
    if (const auto held = overlayWindowControllers.find(id); held != overlayWindowControllers.end()) {
        // An existing controller takes the new screen and is presented again.
        held->second->setScreen(*screen);
        if (!held->second->present(rect)) {
            disable(id);
            return;
        }
    } else {
        auto controller = std::make_unique<OverlayWindowController>(id, *screen);
        // The curve is captured before the window shows and before any scaling, and an existing
        // capture is kept, so a boosted table is never taken as the base.
        if (!gammaTables.count(id))
            if (auto captured = GammaTable::capture(id))
                gammaTables[id] = *captured;
        // Without extended-range content the scaled tables would only wash the picture out.
        if (!controller->present(rect)) {
            // disable then finds no window to erase but still reinstalls any captured curve.
            controller.reset();
            disable(id);
            return;
        }
        overlayWindowControllers[id] = std::move(controller);
    }
    // Runs on both paths, once the window is up, so the display returns to its remembered level.
    applyRestoredLevel(display);
}

void UltraBrightControl::disable(uint32_t displayID)
{
    // Erasing destroys the controller, whose destructor closes its window.
    overlayWindowControllers.erase(displayID);
    // The capture is reinstalled at factor 1 before it is forgotten; afterwards the boosted table
    // would have no way back.
    if (gammaTables.count(displayID))
        applyFactor(displayID, 1.0f);
    gammaTables.erase(displayID);
    m_lastApplied.erase(displayID);
    // What the display reports is what it shows; the stored level stays for when it comes back.
    for (const DisplayPtr& display : DisplayStore::shared().connectedDisplays())
        if (display->id() == displayID && display->xdrBrightness() != 0)
            display->storeXdrBrightness(0);
}

void UltraBrightControl::applyRestoredLevel(Display& display)
{
    // Example: a display at brightness 80 gets level 0, so the curve goes back to factor 1 while
    // the overlay stays.
    const int level = restoredLevel(display);
    setLevel(display.id(), level);
    // Stored only when it differs, so a sync with nothing changed writes nothing.
    if (display.xdrBrightness() != level)
        display.storeXdrBrightness(level);
}

void UltraBrightControl::sync(const QList<std::shared_ptr<Display>>& displays)
{
    QSet<uint32_t> screenIDs;
    for (const platform::screens::Screen& screen : platform::screens::screens()) {
        // Only screens whose NSScreenNumber fits in uint32_t are counted; a display on any other
        // screen is never eligible.
        const auto n = platform::wholeNumber(screen.deviceDescription.value(QStringLiteral("NSScreenNumber")));
        if (n && *n >= 0 && *n <= qint64(UINT32_MAX))
            screenIDs.insert(uint32_t(*n));
    }
    QList<std::shared_ptr<Display>> eligible;
    for (const auto& display : displays)
        if (screenIDs.contains(display->id()) && eligibility(*display))
            eligible.append(display);

    // IDs are collected first because disable erases from overlayWindowControllers, which would
    // break the loop over it.
    std::vector<uint32_t> stale;
    for (const auto& [id, controller] : overlayWindowControllers)
        if (std::none_of(eligible.begin(), eligible.end(), [id = id](const auto& d) { return d->id() == id; }))
            stale.push_back(id);
    for (const uint32_t id : stale)
        disable(id);

    for (const auto& display : eligible) {
        const uint32_t id = display->id();
        auto held = overlayWindowControllers.find(id);
        if (held != overlayWindowControllers.end()) {
            // A window the window system no longer has is made anew.
            const auto window = platform::windows::window(held->second->window());
            if (!window || window->closed) {
                overlayWindowControllers.erase(held);
                held = overlayWindowControllers.end();
            }
        }
        const auto screen = platform::screens::screenForDisplayID(id);
        // A screen that moved or changed its headroom gets the window placed and its content made anew.
        if (held == overlayWindowControllers.end() || !screen || held->second->placedDifferentlyOn(*screen)) {
            enable(*display);
            continue;
        }
        // An unchanged screen only re-pins the window and re-applies the level; refreshCapture
        // inside the apply picks up curve changes.
        held->second->pin();
        applyRestoredLevel(*display);
    }
}

void UltraBrightControl::handlePotentialScreenUpdate()
{
    sync(DisplayStore::shared().connectedDisplays());
}

#include "moc_UltraBrightControl.cpp"
