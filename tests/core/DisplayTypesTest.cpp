/*
 * Pins the lookup tables in DisplayTypes: the text form of each display type, the numeric code of
 * each control, and the raw values, list order and titles of display input sources.
 */
#include "core/DisplayTypes.h"

#include <gtest/gtest.h>

// Every type's text parses back to the same type.
TEST(DisplayTypeTest, TextValuesRoundTripAndOnlyThoseSixParse)
{
    const std::vector<std::pair<DisplayType, const char*>> cases{
        {DisplayType::internal, "internal"},         {DisplayType::nativelySupported, "nativelySupported"},
        {DisplayType::external, "external"},         {DisplayType::software, "software"},
        {DisplayType::samsungSmart, "samsungSmart"}, {DisplayType::lgSmart, "lgSmart"},
    };
    for (const auto& [type, text] : cases) {
        EXPECT_EQ(DisplayTypes::rawValue(type), QString::fromLatin1(text));
        EXPECT_EQ(DisplayTypes::fromRawValue(QString::fromLatin1(text)), type) << text;
    }
    // Parsing is exact: an empty string, a different letter case, an unknown word, an underscore
    // spelling and a leading space are all rejected.
    for (const char* bad : {"", "Internal", "hdmi", "lg_smart", " external"})
        EXPECT_FALSE(DisplayTypes::fromRawValue(QString::fromLatin1(bad))) << bad;
}

// Pins each control's numeric code, so any change to that table shows up here.
TEST(ControlTypeTest, VcpCodes)
{
    EXPECT_EQ(vcpCode(ControlType::brightness), 0x10);
    EXPECT_EQ(vcpCode(ControlType::contrast), 0x12);
    EXPECT_EQ(vcpCode(ControlType::volume), 0x62);
    EXPECT_EQ(vcpCode(ControlType::inputSource), 0x60);
    EXPECT_EQ(vcpCode(ControlType::power), 0xD6);
}

TEST(DisplayInputSourceTest, FromRawValueMapsExactlyTheKnownInputs)
{
    const std::vector<int> known{15, 16, 17, 18, 19, 20, 25, 27, 28, 144, 145, 146, 147, 192, 193, 208, 209, 210, 211, 224, 225};
    // The sweep from -1 to 256 checks every gap between known values and both edges of the byte
    // range; each value that parses must map back to itself.
    for (int raw = -1; raw <= 256; ++raw) {
        const auto source = DisplayInputSources::fromRawValue(raw);
        const bool isKnown = std::find(known.begin(), known.end(), raw) != known.end();
        EXPECT_EQ(source.has_value(), isKnown) << raw;
        if (source) {
            EXPECT_EQ(DisplayInputSources::rawValue(*source), raw);
        }
    }
    EXPECT_EQ(DisplayInputSources::fromRawValue(192), DisplayInputSource::lgDisplayPort3);
}

// The 21 sources split into 9 standard and 12 vendor-specific ones, and each list keeps
// declaration order rather than numeric order.
TEST(DisplayInputSourceTest, ListsKeepDeclarationOrderWithTitles)
{
    const auto& all = DisplayInputSources::allCases();
    ASSERT_EQ(all.size(), 21u);
    ASSERT_EQ(DisplayInputSources::standardCases().size(), 9u);
    ASSERT_EQ(DisplayInputSources::lgSpecificCases().size(), 12u);
    EXPECT_EQ(DisplayInputSources::standardCases().back(), DisplayInputSource::usbc2);

    const auto& lg = DisplayInputSources::lgSpecificCases();
    // The vendor list starts 208, 209, 192, which shows it is not sorted by raw value.
    EXPECT_EQ(DisplayInputSources::rawValue(lg[0]), 208);
    EXPECT_EQ(DisplayInputSources::rawValue(lg[1]), 209);
    EXPECT_EQ(DisplayInputSources::rawValue(lg[2]), 192);
    EXPECT_EQ(lg.back(), DisplayInputSource::lgThunderbolt4);

    EXPECT_EQ(DisplayInputSources::title(DisplayInputSource::thunderbolt), QStringLiteral("Thunderbolt / USB-C 1"));
    EXPECT_EQ(DisplayInputSources::title(DisplayInputSource::lgDisplayPort3),
              QStringLiteral("LG Monitor Specific: DisplayPort 3"));
    // For every source, the vendor-specific test agrees with whether its title carries the vendor
    // prefix.
    for (DisplayInputSource s : all)
        EXPECT_EQ(DisplayInputSources::isLGSpecific(s), DisplayInputSources::title(s).startsWith(QStringLiteral("LG ")));
}
