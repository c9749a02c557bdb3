/*
 * Tests the functions that build card menus as CardMenu trees from plain facts and a CardActions
 * receiver. describeMenu flattens a tree into lines: "[x]" and "[ ]" mark checkable rows, "~"
 * marks a heading, "---" a separator, and ">" a submenu whose rows follow, indented by two spaces.
 * choose simulates a click by title. RecordingActions logs each call as text, so tests can show
 * which rows act and which do nothing. The last test renders a tree into a real QMenu to check how
 * outside names are shown.
 */
#include "panel/CardMenus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QStringList>

namespace {

// Records what the menus ask for.
class RecordingActions : public CardActions {
public:
    // One entry per action call, in call order.
    QStringList calls;
    void changeControlMode(DisplayType mode) override { calls << "mode " + DisplayTypes::rawValue(mode); }
    void openControlTypeExplanation() override { calls << "explain"; }
    void showM1HDMIWarning() override { calls << "hdmi warning"; }
    // The source is printed in hexadecimal, so expected entries such as "input 90" use hex digits.
    void changeInputSource(DisplayInputSource source) override { calls << "input " + QString::number(int(source), 16); }
    void showInputSourceWarning() override { calls << "input warning"; }
    void applyResolution(const DisplayMode& mode) override { calls << "resolution " + QString::number(mode.modeNumber); }
    void renameDisplay() override { calls << "rename"; }
    void applyRotation(int degrees) override { calls << "rotate " + QString::number(degrees); }
    void selectReferenceMode(const DisplayReferenceMode& mode) override { calls << "preset " + mode.name; }
    void selectProfile(const DisplayColorProfile& profile) override { calls << "profile " + profile.name; }
    void setVolumeControlMode(DisplayVolumeControlMode mode) override
    {
        calls << (mode == DisplayVolumeControlMode::ddc ? "volume ddc" : "volume native");
    }
    void toggleKeyboardShortcutControl() override { calls << "keyboard"; }
    // The control is printed as its integer; tests expect "increment 2" from the volume row and
    // "slider 1" from the contrast row.
    void editKeyboardIncrement(ControlType control) override { calls << "increment " + QString::number(int(control)); }
    void toggleSliderVisibility(ControlType control) override { calls << "slider " + QString::number(int(control)); }
    void setSamsungRealVisualControl(bool enabled) override { calls << (enabled ? "real values" : "dimming"); }
    void resetSamsungSmartSetup() override { calls << "reset samsung"; }
    void resetLGSmartSetup() override { calls << "reset lg"; }
    void sendSamsungKey(SamsungRemoteKey key) override { calls << "samsung key " + QString::number(int(key)); }
    void selectLGInputSource(const QString& id) override { calls << "lg input " + id; }
    void refreshLGInputSources() override { calls << "lg refresh"; }
};

// Chooses the row with this title (searching submenus too), as a click would.
bool choose(const CardMenu& menu, const QString& title)
{
    // Depth first: a submenu's rows are searched before comparing further titles, and a submenu
    // row itself never matches.
    for (const CardMenuItem& item : menu) {
        if (item.kind == CardMenuItem::Kind::submenu && choose(item.children, title))
            return true;
        if (item.title == title && item.kind != CardMenuItem::Kind::submenu) {
            // A matching row that is disabled or has no action is still reported as found, but
            // nothing is called; this is how the tests show that marked rows do nothing.
            if (item.enabled && item.action)
                item.action();
            return true;
        }
    }
    return false;
}

DisplayPreference preferenceIn(DisplayType mode)
{
    // A new preference with only the mode chosen; the cases rely on its defaults, such as
    // increments of 5 and every slider shown.
    DisplayPreference p = DisplayPreference::makeNew(QStringLiteral("UUID"), QStringLiteral("DELL"), mode);
    return p;
}

} // namespace

TEST(CardMenus, ControlModeMenuMarksTheStoredModeAndActsOnlyWhenTurnedOn)
{
    struct Case {
        const char* what;
        std::optional<DisplayType> mode;
        std::optional<QString> machine;
        QStringList lines;
    };
    // Separator, explanation row and separator close every variant; the HDMI warning row follows
    // only for the "arm64" machine.
    const QStringList tail{"---", "What do these mean?", "---"};
    const std::vector<Case> cases{
        {"built-in panel", DisplayType::internal, QStringLiteral("arm64"),
         QStringList{"[ ] DDC/CI", "[x] Apple Display Protocol", "[ ] Software Control", "[ ] Samsung Smart", "[ ] LG Smart"} + tail
             + QStringList{"DDC doesn't work on HDMI on M1 Macs"}},
        {"DDC monitor on Intel", DisplayType::external, QStringLiteral("x86_64"),
         QStringList{"[x] DDC/CI", "[ ] Apple Display Protocol", "[ ] Software Control", "[ ] Samsung Smart", "[ ] LG Smart"} + tail},
        {"no preference, no machine name", std::nullopt, std::nullopt,
         QStringList{"[ ] DDC/CI", "[ ] Apple Display Protocol", "[ ] Software Control", "[ ] Samsung Smart", "[ ] LG Smart"} + tail},
    };
    for (const Case& c : cases) {
        RecordingActions actions;
        EXPECT_EQ(describeMenu(controlModeMenu(c.mode, c.machine, actions)), c.lines) << c.what;
    }
    RecordingActions actions;
    const CardMenu menu = controlModeMenu(DisplayType::external, QStringLiteral("arm64"), actions);
    // The checked DDC/CI row is chosen too but adds no call, so it is missing from the expected
    // list.
    for (const char* title : {"DDC/CI", "Software Control", "What do these mean?", "DDC doesn't work on HDMI on M1 Macs"})
        EXPECT_TRUE(choose(menu, QString::fromUtf8(title)));
    EXPECT_EQ(actions.calls, (QStringList{"mode software", "explain", "hdmi warning"})) << "the marked mode does nothing";
}

TEST(CardMenus, InputMenuListsLGInputsOnlyForLGMonitors)
{
    RecordingActions actions;
    // For this vendor id the menu has nine generic sources, a separator and the experimental
    // warning row.
    const QStringList dell = describeMenu(inputSourceMenu(4268, actions));
    ASSERT_EQ(dell.size(), 11);
    EXPECT_EQ(dell.first(), QStringLiteral("DisplayPort 1"));
    EXPECT_EQ(dell[8], QStringLiteral("Thunderbolt / USB-C 3"));
    EXPECT_EQ(dell[9], QStringLiteral("---"));
    EXPECT_EQ(dell[10], QStringLiteral("⚠️ Experimental Feature: Might brick your display"));

    // This vendor id adds a separator and a group of rows prefixed "LG Monitor Specific", giving
    // 24 lines.
    const CardMenu lg = inputSourceMenu(7789, actions);
    const QStringList lines = describeMenu(lg);
    ASSERT_EQ(lines.size(), 24);
    EXPECT_EQ(lines[9], QStringLiteral("---"));
    EXPECT_EQ(lines[10], QStringLiteral("LG Monitor Specific: DisplayPort 1"));
    EXPECT_TRUE(choose(lg, QStringLiteral("HDMI 2")));
    EXPECT_TRUE(choose(lg, QStringLiteral("LG Monitor Specific: HDMI 1")));
    EXPECT_TRUE(choose(lg, QStringLiteral("⚠️ Experimental Feature: Might brick your display")));
    // Both kinds of input row go through changeInputSource; the warning row calls
    // showInputSourceWarning instead.
    EXPECT_EQ(actions.calls, (QStringList{"input 12", "input 90", "input warning"}));
}

TEST(CardMenus, ResolutionMenuHasHeadingsThatCannotBeChosen)
{
    DisplayMode big{.modeNumber = 3, .width = 2560, .height = 1440, .refreshRate = 60, .density = 2};
    // 4000000000 is above the int maximum, so any narrowing would change the number in the
    // recorded call.
    DisplayMode small{.modeNumber = 4000000000u, .width = 1920, .height = 1080, .refreshRate = 60, .density = 1};
    // Items without a mode become headings, each with a separator before it; the boolean marks the
    // current mode.
    const std::vector<DisplayResolutionItem> items{{std::nullopt, "HiDPI", false},
                                                   {big, "2560x1440 at 60Hz", true},
                                                   {std::nullopt, "Standard", false},
                                                   {small, "1920x1080 at 60Hz", false}};
    RecordingActions actions;
    const CardMenu menu = resolutionMenu(items, actions);
    EXPECT_EQ(describeMenu(menu), (QStringList{"---", "~ HiDPI", "[x] 2560x1440 at 60Hz", "---", "~ Standard", "[ ] 1920x1080 at 60Hz"}));
    // Of the three choices, the heading and the checked current mode add no call.
    choose(menu, QStringLiteral("HiDPI"));
    choose(menu, QStringLiteral("2560x1440 at 60Hz"));
    choose(menu, QStringLiteral("1920x1080 at 60Hz"));
    EXPECT_EQ(actions.calls, QStringList{"resolution 4000000000"}) << "the mode number goes on whole; refusing it is the switch's work";
}

TEST(CardMenus, MoreMenuFollowsModePreferenceAndStores)
{
    struct Case {
        const char* what;
        MoreMenuFacts facts;
        QStringList lines;
    };
    // Rotation and the display name row head every variant.
    const QStringList rotation{"> Rotation", "  No Rotation", "  Rotated by 90°", "  Rotated by 180°", "  Rotated by 270°"};
    const QStringList head = QStringList{"Change Display Name", "---"} + rotation;
    const QStringList noProfiles{"> Color Profile", "  (No display color profiles found)"};

    // Without a preference, only the head and the color profile submenu appear.
    MoreMenuFacts bare;
    MoreMenuFacts external;
    external.preference = preferenceIn(DisplayType::external);
    external.preference->keyboardBrightnessChangeIncrement = 7;
    MoreMenuFacts native;
    native.preference = preferenceIn(DisplayType::nativelySupported);
    native.preference->isControlledByKeyboardShortcuts = false;
    native.preference->volumeControlMode = DisplayVolumeControlMode::macOSNative;
    MoreMenuFacts softwareQuiet;
    softwareQuiet.preference = preferenceIn(DisplayType::software);
    MoreMenuFacts lg;
    lg.preference = preferenceIn(DisplayType::lgSmart);
    lg.supportsVolumeControl = true;
    lg.hasLGController = true;
    lg.hasSamsungController = true;
    MoreMenuFacts samsungWithout;
    samsungWithout.preference = preferenceIn(DisplayType::samsungSmart);
    samsungWithout.hasLGController = true;

    // The volume control submenu appears only for the external mode. Volume increments and sliders
    // also appear when the facts report volume support. Native mode shows only brightness rows. A
    // smart section appears only when the controller of the preferred mode exists, so
    // samsungWithout, which only has the other controller, gets none.
    const std::vector<Case> cases{
        {"no preference", bare, head + noProfiles},
        {"external", external,
         head + noProfiles
             + QStringList{"> Volume Control", "  [x] DDC", "  [ ] macOS Native Control", "> Keyboard",
                           "  [x] Controlled using Keyboard Shortcuts", "  ---", "  Keyboard Increments for Brightness Control: 7",
                           "  Keyboard Increments for Contrast Control: 5", "  Keyboard Increments for Volume Control: 5",
                           "> Sliders", "  [x] Shows Brightness", "  [x] Shows Contrast", "  [x] Shows Volume"}},
        {"native, shortcuts off", native,
         head + noProfiles
             + QStringList{"> Keyboard", "  [ ] Controlled using Keyboard Shortcuts", "  ---",
                           "  Keyboard Increments for Brightness Control: 5", "> Sliders", "  [x] Shows Brightness"}},
        {"software without audio", softwareQuiet,
         head + noProfiles
             + QStringList{"> Keyboard", "  [x] Controlled using Keyboard Shortcuts", "  ---",
                           "  Keyboard Increments for Brightness Control: 5", "  Keyboard Increments for Contrast Control: 5",
                           "> Sliders", "  [x] Shows Brightness", "  [x] Shows Contrast"}},
        {"LG with its controller", lg,
         head + noProfiles
             + QStringList{"> Keyboard", "  [x] Controlled using Keyboard Shortcuts", "  ---",
                           "  Keyboard Increments for Brightness Control: 5", "  Keyboard Increments for Contrast Control: 5",
                           "  Keyboard Increments for Volume Control: 5", "> Sliders", "  [x] Shows Brightness",
                           "  [x] Shows Contrast", "  [x] Shows Volume", "> LG Smart Control", "  Reset and Setup Again"}},
        {"Samsung without its controller", samsungWithout,
         head + noProfiles
             + QStringList{"> Keyboard", "  [x] Controlled using Keyboard Shortcuts", "  ---",
                           "  Keyboard Increments for Brightness Control: 5", "  Keyboard Increments for Contrast Control: 5",
                           "> Sliders", "  [x] Shows Brightness", "  [x] Shows Contrast"}},
    };
    for (const Case& c : cases) {
        RecordingActions actions;
        EXPECT_EQ(describeMenu(moreMenu(c.facts, actions)), c.lines) << c.what;
    }

    RecordingActions actions;
    const CardMenu menu = moreMenu(external, actions);
    for (const char* title : {"Change Display Name", "Rotated by 180°", "DDC", "macOS Native Control",
                              "Controlled using Keyboard Shortcuts", "Keyboard Increments for Volume Control: 5", "Shows Contrast"})
        EXPECT_TRUE(choose(menu, QString::fromUtf8(title))) << title;
    // The checked DDC row adds no call, while the checked keyboard row still toggles; "increment
    // 2" and "slider 1" come from the volume and contrast rows.
    EXPECT_EQ(actions.calls, (QStringList{"rename", "rotate 180", "volume native", "keyboard", "increment 2", "slider 1"}))
        << "the marked volume mode does nothing; the keyboard and slider rows switch either way";
}

TEST(CardMenus, PresetAndProfileSubmenus)
{
    RecordingActions actions;
    MoreMenuFacts presets;
    presets.referenceModes = {{"Photography", std::nullopt, QByteArray("A"), 0}, {"Design", std::nullopt, std::nullopt, 1},
                              {"Design", std::nullopt, std::nullopt, 2}, {"Cinema & TV", std::nullopt, std::nullopt, 3}};
    presets.currentReferenceMode = SavedDisplayReferenceMode{"Design", std::nullopt, 2};
    // mid(7) skips the name row, its separator and the five rotation lines; with presets present,
    // the color profile submenu seen in the other cases is absent.
    EXPECT_EQ(describeMenu(moreMenu(presets, actions)).mid(7),
              (QStringList{"> macOS Display Preset", "  [ ] Photography", "  [ ] Design", "  [x] Design", "  [ ] Cinema & TV"}))
        << "same name, other index: not the current one";

    // Chosen but not yet confirmed: that row is marked as switching, the old one no longer.
    presets.pendingReferenceMode = SavedDisplayReferenceMode{"Photography", QByteArray("A"), 9};
    EXPECT_EQ(describeMenu(referenceModeMenu(presets, actions)),
              (QStringList{"[x] Photography (switching…)", "[ ] Design", "[ ] Design", "[ ] Cinema & TV"}));
    // Only the unmarked row is chosen, so exactly one call results.
    choose(referenceModeMenu(presets, actions), QStringLiteral("Cinema & TV"));
    EXPECT_EQ(actions.calls, QStringList{"preset Cinema & TV"});

    const DisplayColorProfile srgb{"sRGB", QUrl::fromLocalFile("/profiles/sRGB.icc"), "sRGB IEC61966-2.1"};
    const DisplayColorProfile p3{"P3", QUrl::fromLocalFile("/profiles/P3.icc"), "Display P3"};
    const DisplayColorProfile gray{"Gray", QUrl::fromLocalFile("/profiles/Gray.icc"), "Generic Gray"};
    struct Case {
        DisplayColorProfileSelection selection;
        QStringList lines;
    };
    // Profiles for this display get a heading, and the others go in a submenu; an empty group
    // drops its heading and separator. The row text is each profile's third field.
    const std::vector<Case> cases{
        {{{srgb, p3}, {gray}}, {"~ For This Display", "[x] sRGB IEC61966-2.1", "[ ] Display P3", "---", "> Other Profiles", "  [ ] Generic Gray"}},
        {{{}, {gray, p3}}, {"> Other Profiles", "  [ ] Generic Gray", "  [ ] Display P3"}},
        {{{srgb}, {}}, {"~ For This Display", "[x] sRGB IEC61966-2.1"}},
    };
    MoreMenuFacts profiles;
    // The current profile is given by name and file URL; the sRGB row is the one checked.
    profiles.currentColorProfile = SavedColorProfile{"sRGB", QUrl::fromLocalFile("/profiles/sRGB.icc").toString()};
    for (const Case& c : cases) {
        profiles.colorProfileSelection = c.selection;
        EXPECT_EQ(describeMenu(colorProfileMenu(profiles, actions)), c.lines);
    }
    profiles.colorProfileSelection = {{srgb, p3}, {gray}};
    choose(colorProfileMenu(profiles, actions), QStringLiteral("Generic Gray"));
    choose(colorProfileMenu(profiles, actions), QStringLiteral("sRGB IEC61966-2.1"));
    // Only the Gray call is last, because choosing the already checked sRGB row records nothing.
    EXPECT_EQ(actions.calls.last(), QStringLiteral("profile Gray"));
}

TEST(CardMenus, SmartControlSettingsShowNeitherChoiceUntilOneWasMade)
{
    RecordingActions actions;
    const auto lines = [&](std::optional<bool> real) {
        const QStringList all = describeMenu(smartControlSettingsMenu(real, actions));
        // Rows 1 and 4 are the two choices, each indented under its own submenu.
        return QStringList{all[1], all[4]};
    };
    // With no choice stored, neither row is checked.
    EXPECT_EQ(lines(std::nullopt), (QStringList{"  [ ] Control Real Values", "  [ ] Control by Dimming"}));
    EXPECT_EQ(lines(true), (QStringList{"  [x] Control Real Values", "  [ ] Control by Dimming"}));
    EXPECT_EQ(lines(false), (QStringList{"  [ ] Control Real Values", "  [x] Control by Dimming"}));
    const CardMenu menu = smartControlSettingsMenu(false, actions);
    choose(menu, QStringLiteral("Control Real Values"));
    choose(menu, QStringLiteral("Control by Dimming"));
    choose(menu, QStringLiteral("Reset and Setup Again"));
    // From the false state, "Control by Dimming" is already checked and adds no call.
    EXPECT_EQ(actions.calls, (QStringList{"real values", "reset samsung"}));
}

TEST(CardMenus, SamsungInputMenuSendsItsKeys)
{
    RecordingActions actions;
    const CardMenu menu = samsungInputSourceMenu(actions);
    // Four numbered HDMI keys follow a plain HDMI row; "All Inputs" sends the source key.
    EXPECT_EQ(describeMenu(menu), (QStringList{"HDMI", "HDMI 1", "HDMI 2", "HDMI 3", "HDMI 4", "---", "All Inputs"}));
    choose(menu, QStringLiteral("HDMI 3"));
    choose(menu, QStringLiteral("All Inputs"));
    EXPECT_EQ(actions.calls, (QStringList{"samsung key " + QString::number(int(SamsungRemoteKey::KEY_HDMI3)),
                                          "samsung key " + QString::number(int(SamsungRemoteKey::KEY_SOURCE))}));
}

TEST(CardMenus, NamesFromOutsideAreShownAsTheyCame)
{
    RecordingActions actions;
    MoreMenuFacts facts;
    facts.referenceModes = {{"Cinema & TV\tNight", std::nullopt, std::nullopt, 0}};
    QMenu menu;
    // Rendering must escape "&" as "&&" and turn the tab into a space, since QAction text treats
    // "&" as a mnemonic mark and a tab as the start of the shortcut column.
    renderCardMenu(&menu, moreMenu(facts, actions));
    QMenu* presets = nullptr;
    for (QAction* a : menu.actions())
        if (a->menu())
            presets = a->text() == QLatin1String("macOS Display Preset") ? a->menu() : presets;
    ASSERT_TRUE(presets);
    ASSERT_EQ(presets->actions().size(), 1);
    EXPECT_EQ(presets->actions()[0]->text(), QStringLiteral("Cinema && TV Night")) << "no shortcut mark, no shortcut column";
}
