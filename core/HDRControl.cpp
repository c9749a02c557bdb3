/*
 * Reads a display's HDR modes from the system's display objects and flips it between an HDR and an
 * SDR mode. Mode names are classified by keyword: a name is HDR when it holds an HDR keyword and
 * no SDR one. hdrState and toggleHDR each fetch the display object afresh, build its candidate
 * list and pass it to state. toggleHDR then picks the first mode of the opposite kind and writes
 * it as the preferred mode.
 */
#include "core/HDRControl.h"

HDRControl& HDRControl::shared()
{
    // Created on first call and never destroyed, so the reference stays valid for the life of the
    // process.
    static auto* control = new HDRControl();
    return *control;
}

std::optional<platform::hdr::DisplayObject> HDRControl::caDisplay(uint32_t displayID) const
{
    // Fetched from the system on every call and searched by ID; a missing list and a missing ID
    // both give none.
    const auto all = platform::hdr::displays();
    if (!all)
        return std::nullopt;
    for (const platform::hdr::DisplayObject& d : *all)
        if (d.displayID == displayID)
            return d;
    return std::nullopt;
}

std::optional<QString> HDRControl::currentHDRMode(const platform::hdr::DisplayObject& display)
{
    if (display.preferences && display.preferences->preferredHdrMode && !display.preferences->preferredHdrMode->isEmpty())
        return display.preferences->preferredHdrMode;
    if (!display.preferredHDRModes.isEmpty())
        return display.preferredHDRModes.first();
    return std::nullopt;
}

QStringList HDRControl::candidates(const platform::hdr::DisplayObject& display)
{
    // Supported modes come after the allowed ones, so the allowed form wins when both lists name
    // the same mode. E.g. allowed [HDR10, SDR] and supported [sdr, Auto] give [HDR10, SDR, sdr,
    // Auto], and uniqueModes later drops "sdr".
    QStringList list = display.allowedHDRModes.isEmpty() ? display.supportedHDRModes : display.allowedHDRModes;
    list += display.supportedHDRModes;
    return list;
}

QStringList HDRControl::uniqueModes(const QStringList& modes)
{
    QStringList unique;
    for (const QString& mode : modes)
        if (!mode.isEmpty() && !unique.contains(mode, Qt::CaseInsensitive))
            unique.append(mode);
    return unique;
}

std::optional<QString> HDRControl::firstHDRMode(const QStringList& candidates) const
{
    for (const QString& mode : uniqueModes(candidates))
        if (isHDRMode(mode))
            return mode;
    return std::nullopt;
}

std::optional<QString> HDRControl::firstSDRMode(const QStringList& candidates) const
{
    const QStringList unique = uniqueModes(candidates);
    // Two passes: an SDR-named mode is preferred anywhere in the list, then any mode that is not
    // HDR. E.g. [HDR10, Auto, SDR] gives SDR, and [HDR10, Auto] gives Auto.
    for (const QString& mode : unique)
        if (isSDRNamed(mode))
            return mode;
    for (const QString& mode : unique)
        if (!isHDRMode(mode))
            return mode;
    return std::nullopt;
}

bool HDRControl::containsHDRKeyword(const QString& mode) const
{
    const QString lower = mode.toLower();
    // Substring match on the lowercased name, so "High Dynamic Range" matches "high dynamic" and
    // "HDR10" matches "hdr".
    for (const QString& keyword : hdrKeywords)
        if (lower.contains(keyword))
            return true;
    return false;
}

bool HDRControl::isSDRNamed(const QString& mode) const
{
    const QString lower = mode.toLower();
    for (const QString& keyword : sdrKeywords)
        if (lower.contains(keyword))
            return true;
    return false;
}

bool HDRControl::isHDRMode(const QString& mode) const
{
    return containsHDRKeyword(mode) && !isSDRNamed(mode);
}

HDRState HDRControl::state(const platform::hdr::DisplayObject& display, const QStringList& candidates) const
{
    // With no HDR mode among the candidates the display cannot switch, whatever its current mode
    // says.
    if (!firstHDRMode(candidates))
        return HDRState::unavailable;
    // The current mode decides: HDR when it names an HDR mode, SDR for anything else.
    if (const auto current = currentHDRMode(display))
        return isHDRMode(*current) ? HDRState::hdr : HDRState::sdr;
    for (const QString& mode : display.preferredHDRModes)
        if (isHDRMode(mode))
            return HDRState::hdr;
    return HDRState::sdr;
}

HDRState HDRControl::hdrState(uint32_t displayID) const
{
    const auto display = caDisplay(displayID);
    if (!display)
        return HDRState::unavailable;
    return state(*display, candidates(*display));
}

bool HDRControl::toggleHDR(uint32_t displayID)
{
    const auto display = caDisplay(displayID);
    // A display without a preferences object has nowhere to write the mode.
    if (!display || !display->preferences)
        return false;
    const QStringList list = candidates(*display);
    std::optional<QString> target;
    switch (state(*display, list)) {
    case HDRState::unavailable: return false;
    case HDRState::sdr: target = firstHDRMode(list); break;
    case HDRState::hdr: target = firstSDRMode(list); break;
    }
    // No mode of the opposite kind, e.g. every candidate is HDR while in HDR, leaves the display
    // as it is.
    if (!target)
        return false;
    return platform::hdr::setPreferredMode(displayID, *target);
}
