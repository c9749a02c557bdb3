/*
 * Maps display kinds and monitor inputs to and from the text and integer values they are stored
 * as, and gives each control its code from a fixed table. Both case lists are built once on first
 * use and returned by reference. Input lookups scan one shared table, whose order also decides the
 * split into the first nine standard inputs and the remaining twelve.
 */
#include "core/DisplayTypes.h"

#include <QCoreApplication>

#include <algorithm>

namespace DisplayTypes {

const std::array<DisplayType, 6>& allCases()
{
    // This order is the order callers iterate and the order fromRawValue tries, with one entry per
    // enumerator.
    static const std::array<DisplayType, 6> cases{DisplayType::internal, DisplayType::nativelySupported,
                                                  DisplayType::external, DisplayType::software,
                                                  DisplayType::samsungSmart, DisplayType::lgSmart};
    return cases;
}

QString rawValue(DisplayType type)
{
    switch (type) {
    case DisplayType::internal:
        return QStringLiteral("internal");
    case DisplayType::nativelySupported:
        return QStringLiteral("nativelySupported");
    case DisplayType::external:
        return QStringLiteral("external");
    case DisplayType::software:
        return QStringLiteral("software");
    case DisplayType::samsungSmart:
        return QStringLiteral("samsungSmart");
    case DisplayType::lgSmart:
        return QStringLiteral("lgSmart");
    }
    // Reached only for a value outside the six enumerators, such as a cast integer, and callers
    // then get an empty string.
    return QString();
}

std::optional<DisplayType> fromRawValue(const QString& text)
{
    // Linear, case-sensitive search over rawValue: "lgSmart" gives lgSmart, while "LGSmart" or an
    // empty string gives none, since no raw value is empty.
    for (DisplayType type : allCases())
        if (rawValue(type) == text)
            return type;
    return std::nullopt;
}

} // namespace DisplayTypes

uint8_t vcpCode(ControlType control)
{
    // Indexed by the enum's declaration order, so brightness reads the first entry and power the
    // fifth. A new control needs its code added at the same position, or the index runs past the
    // array.
    static constexpr std::array<uint8_t, 5> codes{0x10, 0x12, 0x62, 0x60, 0xD6};
    return codes[size_t(control)];
}

namespace DisplayInputSources {

namespace {
struct Entry {
    DisplayInputSource source;
    const char* title;
};

const std::array<Entry, 21>& table()
{
    using S = DisplayInputSource;
    // Declaration order matters because standardCount below splits this list: the first nine must
    // stay the standard inputs and everything after them the remaining twelve.
    static const std::array<Entry, 21> entries{{
        {S::displayPort1, "DisplayPort 1"},
        {S::displayPort2, "DisplayPort 2"},
        {S::hdmi1, "HDMI 1"},
        {S::hdmi2, "HDMI 2"},
        {S::hdmi3, "HDMI 3"},
        {S::hdmi4, "HDMI 4"},
        {S::thunderbolt, "Thunderbolt / USB-C 1"},
        {S::usbc, "Thunderbolt / USB-C 2"},
        {S::usbc2, "Thunderbolt / USB-C 3"},
        {S::lgDisplayPort1, "LG Monitor Specific: DisplayPort 1"},
        {S::lgDisplayPort2, "LG Monitor Specific: DisplayPort 2"},
        {S::lgDisplayPort3, "LG Monitor Specific: DisplayPort 3"},
        {S::lgDisplayPort4, "LG Monitor Specific: DisplayPort 4"},
        {S::lgHDMI1, "LG Monitor Specific: HDMI 1"},
        {S::lgHDMI2, "LG Monitor Specific: HDMI 2"},
        {S::lgHDMI3, "LG Monitor Specific: HDMI 3"},
        {S::lgHDMI4, "LG Monitor Specific: HDMI 4"},
        {S::lgThunderbolt1, "LG Monitor Specific: Thunderbolt / USB-C 1"},
        {S::lgThunderbolt2, "LG Monitor Specific: Thunderbolt / USB-C 2"},
        {S::lgThunderbolt3, "LG Monitor Specific: Thunderbolt / USB-C 3"},
        {S::lgThunderbolt4, "LG Monitor Specific: Thunderbolt / USB-C 4"},
    }};
    return entries;
}

// Size of the standard head of table(); standardCases and lgSpecificCases both slice at it.
constexpr size_t standardCount = 9;
} // namespace

std::optional<DisplayInputSource> fromRawValue(int raw)
{
    // Matches by integer value, e.g. 0x11 gives hdmi1, while a value with no entry, such as 0x15,
    // gives none.
    for (const Entry& e : table())
        if (int(e.source) == raw)
            return e.source;
    return std::nullopt;
}

QString title(DisplayInputSource source)
{
    for (const Entry& e : table())
        if (e.source == source)
            return QCoreApplication::translate("DisplayInputSource", e.title);
    return QString();
}

const std::vector<DisplayInputSource>& allCases()
{
    // Built once from the table on first call, keeping the order of table().
    static const std::vector<DisplayInputSource> cases = [] {
        std::vector<DisplayInputSource> v;
        for (const Entry& e : table())
            v.push_back(e.source);
        return v;
    }();
    return cases;
}

const std::vector<DisplayInputSource>& standardCases()
{
    static const std::vector<DisplayInputSource> cases(allCases().begin(), allCases().begin() + standardCount);
    return cases;
}

const std::vector<DisplayInputSource>& lgSpecificCases()
{
    static const std::vector<DisplayInputSource> cases(allCases().begin() + standardCount, allCases().end());
    return cases;
}

bool isLGSpecific(DisplayInputSource source)
{
    // Linear scan of the twelve entries after the standard ones.
    const auto& lg = lgSpecificCases();
    return std::find(lg.begin(), lg.end(), source) != lg.end();
}

} // namespace DisplayInputSources
