#pragma once

#include <QStringList>

#include <cstdint>
#include <optional>

// Finds a display's HDR modes and tells HDR mode names apart.
class HDRControl {
public:
    static HDRControl& shared();

    const QStringList hdrKeywords{QStringLiteral("hdr"), QStringLiteral("dolby"), QStringLiteral("hlg"),
                                  QStringLiteral("pq"), QStringLiteral("high dynamic")};

    // The display's HDR mode names; none when the system has no HDR display object for it.
    // No HDR display objects exist on this platform yet.
    std::optional<QStringList> modes(uint32_t displayID) const;
    static bool isHDRMode(const QString& modeName);
};
