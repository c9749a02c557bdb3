/*
 * Tests the pure functions that turn a CardFacts record into what a display card shows. A
 * CardFacts holds the display type, an optional stored CardPreference, a vendor number, capability
 * flags and levels. The functions give the visible controls, button types, title and effective
 * mode, slider rows with symbols and steppers, the debounce choice, button-row entries and the
 * notice for a refused write. Helpers build a preference with a fixed name and per-control show
 * flags, and facts with a different fixed name, so each table case sets only what it tests. Whole
 * lists are compared, so order counts as well as membership.
 */
#include "panel/CardButtonRow.h"
#include "panel/DisplayCardModel.h"
#include "ui/DisplayText.h"

#include <gtest/gtest.h>

#include <QStringList>

using T = DisplayControlButtonType;
using C = ControlType;

namespace {

// The show flags default to true, so preferenceFor(mode) shows all three controls; the name "Desk"
// lets title tests tell the preference's name from the display's.
CardPreference preferenceFor(DisplayType mode, bool b = true, bool c = true, bool v = true)
{
    CardPreference p;
    p.displayName = QStringLiteral("Desk");
    p.preferredControlMode = mode;
    p.showsBrightnessControl = b;
    p.showsContrastControl = c;
    p.showsVolumeControl = v;
    return p;
}

CardFacts factsWith(DisplayType type, std::optional<CardPreference> preference)
{
    CardFacts f;
    // This name differs from the preference's, so cardTitle's result shows which source it used.
    f.name = QStringLiteral("DELL U2720Q");
    f.type = type;
    f.preference = std::move(preference);
    return f;
}

QStringList titles(const QList<CardButtonEntry>& entries)
{
    QStringList out;
    for (const CardButtonEntry& e : entries)
        out << (e.kind == CardButtonKind::pairing ? QStringLiteral("<pairing>") : e.title);
    return out;
}

} // namespace

// With no record, controls follow facts.type; with one, the preference's mode and show flags
// decide and facts.type is ignored, which the cases check by giving the two different modes.
// Built-in and natively supported modes show only brightness. External and smart modes show volume
// whatever the audio flag. Software mode shows volume only when supportsVolumeControl is set and
// the flag allows it.
TEST(DisplayCardModel, VisibleControlsFollowTheModeAndTheFlags)
{
    struct Case {
        const char* what;
        DisplayType type;
        std::optional<CardPreference> preference;
        bool audio; // the display's volume can be controlled
        QList<C> expected;
    };
    const std::vector<Case> cases{
        {"no record, built-in", DisplayType::internal, std::nullopt, false, {C::brightness}},
        {"no record, natively supported", DisplayType::nativelySupported, std::nullopt, true, {C::brightness}},
        {"no record, external", DisplayType::external, std::nullopt, false, {C::brightness, C::contrast, C::volume}},
        {"no record, Samsung", DisplayType::samsungSmart, std::nullopt, false, {C::brightness, C::contrast, C::volume}},
        {"no record, LG", DisplayType::lgSmart, std::nullopt, false, {C::brightness, C::contrast, C::volume}},
        {"no record, software without audio", DisplayType::software, std::nullopt, false, {C::brightness, C::contrast}},
        {"no record, software with audio", DisplayType::software, std::nullopt, true, {C::brightness, C::contrast, C::volume}},
        {"internal mode, shown", DisplayType::external, preferenceFor(DisplayType::internal), true, {C::brightness}},
        {"native mode, brightness hidden", DisplayType::external, preferenceFor(DisplayType::nativelySupported, false), true, {}},
        {"external mode, all on", DisplayType::internal, preferenceFor(DisplayType::external), false, {C::brightness, C::contrast, C::volume}},
        {"external mode, all off", DisplayType::external, preferenceFor(DisplayType::external, false, false, false), true, {}},
        {"external mode, contrast off", DisplayType::external, preferenceFor(DisplayType::external, true, false, true), false, {C::brightness, C::volume}},
        {"LG mode, volume off", DisplayType::external, preferenceFor(DisplayType::lgSmart, true, true, false), false, {C::brightness, C::contrast}},
        {"software mode without audio", DisplayType::external, preferenceFor(DisplayType::software), false, {C::brightness, C::contrast}},
        {"software mode with audio", DisplayType::external, preferenceFor(DisplayType::software), true, {C::brightness, C::contrast, C::volume}},
        {"software mode with audio, volume off", DisplayType::external, preferenceFor(DisplayType::software, true, true, false), true, {C::brightness, C::contrast}},
        {"software mode, brightness off", DisplayType::external, preferenceFor(DisplayType::software, false, true, true), true, {C::contrast, C::volume}},
    };
    for (const Case& c : cases) {
        CardFacts f = factsWith(c.type, c.preference);
        // supportsVolumeControl matters only in software mode among these cases; the external and
        // smart rows expect volume even with it false.
        f.supportsVolumeControl = c.audio;
        EXPECT_EQ(visibleControls(f), c.expected) << c.what;
    }
}

// In every case controlMode comes first and more last. Buttons for vendor numbers the labels call
// Samsung and LG appear without a record and in software or built-in modes. For the vendor
// labelled ACI, power is dropped only in external mode. The extra buttons for the Samsung mode
// need samsungAuthorised, and LG input and remote need lgConnected.
TEST(DisplayCardModel, ButtonTypesFollowModeVendorSyncAndControllers)
{
    struct Case {
        const char* what;
        CardFacts facts;
        QList<T> expected;
    };
    // Builds facts, then lets a lambda adjust fields; "none" leaves them as built.
    const auto with = [](DisplayType type, std::optional<CardPreference> preference, auto&& adjust) {
        CardFacts f = factsWith(type, std::move(preference));
        adjust(f);
        return f;
    };
    const auto none = [](CardFacts&) {};
    const std::vector<Case> cases{
        {"no record, nothing else", with(DisplayType::external, std::nullopt, none), {T::controlMode, T::more}},
        {"no record, Samsung vendor", with(DisplayType::external, std::nullopt, [](CardFacts& f) { f.vendorNumber = 19501; }),
         {T::controlMode, T::samsungSmartControl, T::more}},
        {"no record, LG vendor, connected",
         with(DisplayType::external, std::nullopt, [](CardFacts& f) { f.vendorNumber = 7789; f.lgConnected = true; }),
         {T::controlMode, T::lgSmartControl, T::lgInputSources, T::lgRemote, T::more}},
        {"external DDC monitor", with(DisplayType::external, preferenceFor(DisplayType::external), [](CardFacts& f) { f.vendorNumber = 4268; }),
         {T::controlMode, T::inputSelection, T::power, T::more}},
        {"ACI monitor in external mode has no power button",
         with(DisplayType::external, preferenceFor(DisplayType::external), [](CardFacts& f) { f.vendorNumber = 1129; }),
         {T::controlMode, T::inputSelection, T::more}},
        {"ACI monitor in Samsung mode",
         with(DisplayType::external, preferenceFor(DisplayType::samsungSmart), [](CardFacts& f) { f.vendorNumber = 1129; }),
         {T::controlMode, T::power, T::samsungSmartControl, T::more}},
        {"ACI monitor in LG mode",
         with(DisplayType::external, preferenceFor(DisplayType::lgSmart), [](CardFacts& f) { f.vendorNumber = 1129; }),
         {T::controlMode, T::power, T::lgSmartControl, T::more}},
        {"Samsung vendor in software mode keeps pairing",
         with(DisplayType::external, preferenceFor(DisplayType::software), [](CardFacts& f) { f.vendorNumber = 19501; }),
         {T::controlMode, T::samsungSmartControl, T::more}},
        {"LG vendor in internal mode keeps pairing",
         with(DisplayType::external, preferenceFor(DisplayType::internal), [](CardFacts& f) { f.vendorNumber = 7789; }),
         {T::controlMode, T::lgSmartControl, T::more}},
        {"built-in with sync, modes and HDR",
         with(DisplayType::internal, preferenceFor(DisplayType::internal), [](CardFacts& f) {
             f.syncHostSet = true;
             f.supportsResolutionChanges = true;
             f.isHDRSupported = true;
         }),
         {T::controlMode, T::syncOffset, T::resolution, T::hdr, T::more}},
        {"Samsung authorised",
         with(DisplayType::external, preferenceFor(DisplayType::samsungSmart), [](CardFacts& f) { f.samsungAuthorised = true; }),
         {T::controlMode, T::power, T::samsungSmartControl, T::samsungSmartVolume, T::samsungInputSources, T::samsungRemote,
          T::samsungVisualControlSelection, T::more}},
        {"everything",
         with(DisplayType::external, preferenceFor(DisplayType::external), [](CardFacts& f) {
             f.vendorNumber = 19501;
             f.syncHostSet = true;
             f.supportsResolutionChanges = true;
             f.isHDRSupported = true;
             f.samsungAuthorised = true;
             f.lgConnected = true;
         }),
         {T::controlMode, T::syncOffset, T::inputSelection, T::resolution, T::hdr, T::power, T::samsungSmartControl,
          T::samsungSmartVolume, T::samsungInputSources, T::samsungRemote, T::samsungVisualControlSelection,
          T::lgInputSources, T::lgRemote, T::more}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(buttonTypes(c.facts), c.expected) << c.what;
}

TEST(DisplayCardModel, TitleAndEffectiveModeComeFromThePreferenceWhenThereIsOne)
{
    const CardFacts bare = factsWith(DisplayType::software, std::nullopt);
    EXPECT_EQ(cardTitle(bare), QStringLiteral("DELL U2720Q"));
    EXPECT_EQ(effectiveControlMode(bare), DisplayType::software);
    const CardFacts named = factsWith(DisplayType::software, preferenceFor(DisplayType::lgSmart));
    EXPECT_EQ(cardTitle(named), QStringLiteral("Desk"));
    EXPECT_EQ(effectiveControlMode(named), DisplayType::lgSmart);
}

// Checks each row's kind, stepper choice and symbol. Brightness 50 shows sun.min and 51 shows
// sun.max. The ultraBright row appears only at 100 on an eligible panel, and then even with
// brightness hidden. Collapsing keeps only the top row, and the button row, with an empty symbol,
// closes every expanded list.
TEST(DisplayCardModel, SliderRowsChooseViewSymbolAndDebounce)
{
    using K = SliderRowKind;
    struct Row {
        K kind;
        bool stepper;
        QString symbol;
    };
    struct Case {
        const char* what;
        CardFacts facts;
        std::vector<Row> expected;
    };
    const auto make = [](std::optional<CardPreference> p, auto&& adjust) {
        CardFacts f = factsWith(DisplayType::external, std::move(p));
        // OS version 14 selects the newer contrast symbol; the older-system case lowers it to 12
        // to get moon.circle.
        f.osMajorVersion = 14;
        adjust(f);
        return f;
    };
    const QString speaker = QStringLiteral("speaker.wave.2");
    const QString half = QStringLiteral("circle.lefthalf.filled");
    CardPreference samsungReal = preferenceFor(DisplayType::samsungSmart);
    // Real visual values with authorisation turn brightness, contrast and volume into steppers;
    // without them only Samsung volume is a stepper.
    samsungReal.samsungSmartRealVisualControlEnabled = true;
    const std::vector<Case> cases{
        {"brightness 50 is dim", make(preferenceFor(DisplayType::external), [](CardFacts& f) { f.brightness = 50; }),
         {{K::brightness, false, "sun.min"}, {K::contrast, false, half}, {K::volume, false, speaker}, {K::buttonRow, false, ""}}},
        {"brightness 51 is bright", make(preferenceFor(DisplayType::internal), [](CardFacts& f) { f.brightness = 51; }),
         {{K::brightness, false, "sun.max"}, {K::buttonRow, false, ""}}},
        {"collapsed keeps only the top rows", make(preferenceFor(DisplayType::external), [](CardFacts& f) { f.expanded = false; }),
         {{K::brightness, false, "sun.min"}}},
        {"extra brightness at 100 on an eligible panel, brightness hidden",
         make(preferenceFor(DisplayType::internal, false), [](CardFacts& f) {
             f.brightness = 100;
             f.ultraBrightEligible = true;
             f.expanded = false;
         }),
         {{K::ultraBright, false, "sun.max.circle.fill"}}},
        {"no extra brightness at 99", make(preferenceFor(DisplayType::internal), [](CardFacts& f) {
             f.brightness = 99;
             f.ultraBrightEligible = true;
             f.expanded = false;
         }),
         {{K::brightness, false, "sun.max"}}},
        {"no extra brightness when not eligible", make(preferenceFor(DisplayType::internal), [](CardFacts& f) {
             f.brightness = 100;
             f.expanded = false;
         }),
         {{K::brightness, false, "sun.max"}}},
        {"older system's contrast symbol", make(preferenceFor(DisplayType::external, false, true, false), [](CardFacts& f) { f.osMajorVersion = 12; }),
         {{K::contrast, false, "moon.circle"}, {K::buttonRow, false, ""}}},
        {"Samsung real values: steppers for brightness, contrast and volume",
         make(samsungReal, [](CardFacts& f) { f.samsungAuthorised = true; f.osMajorVersion = 12; }),
         {{K::brightness, true, "sun.min"}, {K::contrast, true, half}, {K::volume, true, speaker}, {K::buttonRow, false, ""}}},
        {"Samsung dimming: sliders, volume stepper",
         make(preferenceFor(DisplayType::samsungSmart), [](CardFacts& f) { f.samsungAuthorised = true; }),
         {{K::brightness, false, "sun.min"}, {K::contrast, false, half}, {K::volume, true, speaker}, {K::buttonRow, false, ""}}},
        {"Samsung authorised in external mode keeps the volume slider",
         make(preferenceFor(DisplayType::external, false, false, true), [](CardFacts& f) { f.samsungAuthorised = true; }),
         {{K::volume, false, speaker}, {K::buttonRow, false, ""}}},
        {"LG without direct volume", make(preferenceFor(DisplayType::lgSmart, false, false, true), [](CardFacts& f) {
             f.hasLGController = true;
             f.lgSupportsDirectVolume = false;
         }),
         {{K::volume, true, speaker}, {K::buttonRow, false, ""}}},
        {"LG not yet reporting", make(preferenceFor(DisplayType::lgSmart, false, false, true), [](CardFacts& f) { f.hasLGController = true; }),
         {{K::volume, false, speaker}, {K::buttonRow, false, ""}}},
        {"LG with direct volume", make(preferenceFor(DisplayType::lgSmart, false, false, true), [](CardFacts& f) {
             f.hasLGController = true;
             f.lgSupportsDirectVolume = true;
         }),
         {{K::volume, false, speaker}, {K::buttonRow, false, ""}}},
    };
    for (const Case& c : cases) {
        const QList<SliderRow> rows = sliderRows(c.facts);
        ASSERT_EQ(size_t(rows.size()), c.expected.size()) << c.what;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(rows[int(i)].kind, c.expected[i].kind) << c.what << " row " << i;
            EXPECT_EQ(rows[int(i)].stepper, c.expected[i].stepper) << c.what << " row " << i;
            EXPECT_EQ(rows[int(i)].symbol, c.expected[i].symbol) << c.what << " row " << i;
            // Every stepper row carries keys and no slider row does, so keys.has_value() must
            // match stepper.
            EXPECT_EQ(rows[int(i)].keys.has_value(), c.expected[i].stepper) << c.what << " row " << i;
        }
    }
}

// Only a sync host that drives brightness natively writes without debouncing; a sync host without
// native brightness, a sync client and no sync all debounce.
TEST(DisplayCardModel, OnlyANativelyDrivenSyncHostWritesWithoutHoldingBack)
{
    struct Case {
        DisplaySyncState state;
        bool native;
        bool debounces;
    };
    const Case cases[] = {
        {DisplaySyncState::syncHost, true, false},
        {DisplaySyncState::syncHost, false, true},
        {DisplaySyncState::syncClient, true, true},
        {DisplaySyncState::none, true, true},
    };
    for (const Case& c : cases) {
        CardFacts f = factsWith(DisplayType::internal, preferenceFor(DisplayType::internal));
        f.syncState = c.state;
        f.usesNativeBrightness = c.native;
        EXPECT_EQ(slidersDebounce(f), c.debounces) << int(c.state) << c.native;
        // The brightness row's debouncesExternalUpdates must mirror slidersDebounce for the same
        // facts.
        for (const SliderRow& row : sliderRows(f)) {
            if (row.kind == SliderRowKind::brightness) {
                EXPECT_EQ(row.debouncesExternalUpdates, c.debounces);
            }
        }
    }
}

TEST(DisplayCardModel, ButtonRowDrawsWhatItsTypesAllow)
{
    struct Case {
        const char* what;
        CardFacts facts;
        bool hdrOn;
        QStringList titles;
    };
    // Without a record, buttonTypes still lists controlMode, yet the entries drop the control-mode
    // menu; only resolution and More remain here.
    CardFacts bare = factsWith(DisplayType::external, std::nullopt);
    bare.supportsResolutionChanges = true;
    CardFacts all = factsWith(DisplayType::external, preferenceFor(DisplayType::external));
    all.vendorNumber = 19501;
    all.syncHostSet = true;
    all.supportsResolutionChanges = true;
    all.isHDRSupported = true;
    all.samsungAuthorised = true;
    all.lgConnected = true;
    // "Input Source" appears three times, once for DDC input and once in each smart group, so
    // titles alone cannot tell those entries apart.
    const std::vector<Case> cases{
        {"no record: no control-mode menu", bare, false, {"Resolution", "More"}},
        {"every condition", all, true,
         {"Control Mode", "Sync Offsets", "Input Source", "Resolution", "HDR", "Turn Off", "<pairing>", "Input Source",
          "Remote", "Smart Control Settings", "Input Source", "Remote", "More"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titles(cardButtonEntries(c.facts, c.hdrOn)), c.titles) << c.what;

    // The outline: HDR only while on; the sync-range button always.
    for (const bool on : {false, true})
        for (const CardButtonEntry& e : cardButtonEntries(all, on)) {
            // HDR is outlined only while on, the sync-offset button always, and every other entry
            // never.
            if (e.type == T::hdr)
                EXPECT_EQ(e.outlined, on);
            else
                EXPECT_EQ(e.outlined, e.type == T::syncOffset) << e.title.toStdString();
        }
}

// writeRefusalNotice gives nothing for written, queued or unsupported writes; otherwise it builds
// the isolated name plus the control and a reason per status. In these cases the DDC hint is added
// only in external mode, for brightness or contrast, when the monitor never answered. Built-in and
// natively supported modes give a protocol reason instead, with no hint.
TEST(DisplayCardModel, AWriteTheDisplayDidNotTakeIsSaidOnTheCard)
{
    using S = ControlWriteStatus;
    using C = ControlType;
    struct Case {
        C control;
        S status;
        DisplayType mode;
        bool neverAnswered;
        std::optional<QString> notice;
    };
    // The name stands isolated in the sentence, whichever way it is written.
    const QString desk = ui::isolatedName(QStringLiteral("Desk"));
    // The leading space lets the hint join straight onto the end of the sentence before it.
    const QString hint = QStringLiteral(" This monitor has never answered over DDC; choose Software Control in its Control Mode "
                                        "menu to dim it instead.");
    const std::vector<Case> cases{
        {C::brightness, S::written, DisplayType::external, true, std::nullopt},
        {C::brightness, S::queued, DisplayType::external, true, std::nullopt},
        {C::contrast, S::unsupported, DisplayType::internal, false, std::nullopt}, // the mode has no such control
        {C::brightness, S::failed, DisplayType::external, false, desk + QStringLiteral(" did not take the brightness change: it did not answer.")},
        {C::brightness, S::failed, DisplayType::external, true, desk + QStringLiteral(" did not take the brightness change: it did not answer.") + hint},
        {C::contrast, S::noAVService, DisplayType::external, true,
         desk + QStringLiteral(" did not take the contrast change: no DDC connection to it was found.") + hint},
        {C::volume, S::failed, DisplayType::external, true, desk + QStringLiteral(" did not take the volume change: it did not answer.")},
        {C::volume, S::noAudioDevice, DisplayType::software, false,
         desk + QStringLiteral(" did not take the volume change: no audio device plays its sound.")},
        {C::volume, S::noController, DisplayType::lgSmart, false,
         desk + QStringLiteral(" did not take the volume change: its smart TV connection is not set up.")},
        {C::brightness, S::failed, DisplayType::software, true, desk + QStringLiteral(" did not take the brightness change: it did not answer.")},
        // The system's own protocol does not reach every monitor: no DDC hint, whatever the monitor did over DDC.
        {C::brightness, S::failed, DisplayType::internal, true,
         desk + QStringLiteral(" did not take the brightness change: Apple Display Protocol has no path to this monitor.")},
        {C::brightness, S::failed, DisplayType::nativelySupported, false,
         desk + QStringLiteral(" did not take the brightness change: Apple Display Protocol has no path to this monitor.")},
    };
    // Whether the notice is absent or present, and its exact text, are compared through the
    // optional's equality.
    for (const Case& c : cases)
        EXPECT_EQ(writeRefusalNotice(QStringLiteral("Desk"), c.control, c.status, c.mode, c.neverAnswered), c.notice)
            << int(c.control) << " " << int(c.status);
}
