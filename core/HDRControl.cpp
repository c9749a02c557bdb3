#include "core/HDRControl.h"

HDRControl& HDRControl::shared()
{
    static auto* control = new HDRControl();
    return *control;
}

std::optional<QStringList> HDRControl::modes(uint32_t displayID) const
{
    Q_UNUSED(displayID);
    return std::nullopt;
}

bool HDRControl::isHDRMode(const QString& modeName)
{
    const QString lower = modeName.toLower();
    for (const QString& keyword : shared().hdrKeywords)
        if (lower.contains(keyword))
            return true;
    return false;
}
