#pragma once

#include "platform/HDR.h"

#include <QStringList>

#include <cstdint>
#include <optional>

enum class HDRState { unavailable = 0, sdr = 1, hdr = 2 };

// A display's HDR state from the system's HDR display object, and switching it between an HDR and
// an SDR mode by writing the preferred mode back. Nothing is cached: every call asks the system again.
// Main thread only.
class HDRControl {
public:
    static HDRControl& shared();

    const QStringList hdrKeywords{QStringLiteral("hdr"), QStringLiteral("dolby"), QStringLiteral("hlg"),
                                  QStringLiteral("pq"), QStringLiteral("high dynamic")};
    const QStringList sdrKeywords{QStringLiteral("sdr"), QStringLiteral("off"), QStringLiteral("disabled"),
                                  QStringLiteral("standard")};

    // The display's HDR object; none when the system has none for it.
    std::optional<platform::hdr::DisplayObject> caDisplay(uint32_t displayID) const;
    // The preferences' non-empty preferred mode, else the first of the object's preferred modes, else none.
    static std::optional<QString> currentHDRMode(const platform::hdr::DisplayObject& display);
    // The allowed modes (the supported ones when none are allowed), followed by the supported ones.
    static QStringList candidates(const platform::hdr::DisplayObject& display);
    // Without case-insensitive duplicates (the first form kept, order kept) and without empty names,
    // which no preference can hold.
    static QStringList uniqueModes(const QStringList& modes);
    std::optional<QString> firstHDRMode(const QStringList& candidates) const;
    // The first SDR-named candidate; else the first that is not an HDR mode.
    std::optional<QString> firstSDRMode(const QStringList& candidates) const;

    bool containsHDRKeyword(const QString& mode) const;
    bool isSDRNamed(const QString& mode) const;
    // Names an HDR mode and is not SDR-named: "HDR Off" is not HDR.
    bool isHDRMode(const QString& mode) const;

    HDRState hdrState(uint32_t displayID) const;
    // Writes the preferred mode that switches the display to the other state; true when the system took it.
    bool toggleHDR(uint32_t displayID);

private:
    HDRState state(const platform::hdr::DisplayObject& display, const QStringList& candidates) const;
};
