/*
 * Tests the preferences manager and its single window, using panes made by test factories.
 * ReadingPane counts how often it appears and reloads one setting each time. The fixture installs
 * the factories, then emplaces the manager; the window comes from preferencesWindowController, and
 * toolbar actions named by pane identifier select the panes. The tests cover one window per
 * process, the toolbar and its checked action, selection after closing and showing again, each
 * pane's size capped to the screen, and settings being read again on every showing rather than
 * once at creation.
 */
#include "platform/GuiApplication.h"

#include "TestSupport.h"

#include "core/SettingsKeys.h"
#include "settings/PreferencesWindow.h"
#include "ui/Animation.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QToolBar>

using namespace settings;

namespace {

// A pane that reads one setting each time it is shown.
class ReadingPane : public PreferencePane {
public:
    // The checkbox is a child of the pane, so the pane owns and deletes it.
    ReadingPane() : box(new QCheckBox(this)) {}
    // The window calls this each time it shows the pane. The counter tells a showing apart from
    // creation, and the box takes the setting's value at that moment, not at construction.
    void viewDidAppear() override
    {
        ++appeared;
        box->setChecked(SettingsKeys::showPresetsInMenuBarPopover().read());
    }
    QCheckBox* box;
    int appeared = 0;
};

class PreferencesWindowTest : public testing_support::CleanDefaultsTest {
protected:
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        // One counting factory serves both the general and presets panes, so made counts them
        // together. The lambda captures this, which is why TearDown clears the factories before
        // the fixture ends.
        const auto counted = [this] {
            ++made;
            return new ReadingPane;
        };
        // The Keyboard Shortcuts pane has no maker here: it shows its title.
        PreferencesManager::paneFactories() = {counted, counted, nullptr};
        manager.emplace();
    }
    void TearDown() override
    {
        // The manager is destroyed first, so its window and panes are gone before the factories
        // that captured this are cleared.
        manager.reset();
        PreferencesManager::paneFactories() = {};
        CleanDefaultsTest::TearDown();
    }
    // Tests compare the pointer across calls to show the window is never rebuilt.
    PreferencesWindow* window() { return manager->preferencesWindowController(); }
    // The static_cast holds only for panes from the counting factory. The keyboard pane has no
    // factory here and must not be fetched through this helper.
    ReadingPane* pane(const char* identifier) { return static_cast<ReadingPane*>(window()->pane(QString::fromLatin1(identifier))); }
    // Matches on object name, which is the pane identifier. Returns null when no action matches.
    QAction* action(const char* identifier)
    {
        for (QAction* action : window()->toolbarActions())
            if (action->objectName() == QLatin1String(identifier))
                return action;
        return nullptr;
    }
    // Names of checked actions in toolbar order. A one-element list shows that selecting a pane
    // unchecks the others.
    QStringList checkedActions()
    {
        QStringList checked;
        for (const QAction* action : window()->toolbarActions())
            if (action->isChecked())
                checked.append(action->objectName());
        return checked;
    }

    ui::AnimationsOff animationsOff;
    std::optional<PreferencesManager> manager;
    int made = 0;
};

TEST_F(PreferencesWindowTest, OneWindowForTheProcessWithItsToolbarOfPanes)
{
    EXPECT_EQ(PreferencesManager::shared(), &*manager);
    PreferencesWindow* first = window();
    EXPECT_EQ(window(), first);
    // The count is two, not three, because the keyboard pane has no factory. It is already two
    // once the window is first asked for, before it shows.
    EXPECT_EQ(made, 2) << "each pane is made once, with the window";

    QStringList identifiers, titles;
    for (const QAction* action : first->toolbarActions()) {
        identifiers.append(action->objectName());
        titles.append(action->text());
        EXPECT_TRUE(action->isCheckable());
        EXPECT_FALSE(action->icon().isNull());
    }
    EXPECT_EQ(identifiers, (QStringList{"general", "presets", "keyboard"}));
    EXPECT_EQ(titles, (QStringList{"General", "Presets", "Keyboard Shortcuts"}));
    EXPECT_EQ(first->toolbar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // Without a factory, the keyboard pane is a placeholder holding a label with its title.
    const QLabel* placeholder = first->pane(QStringLiteral("keyboard"))->findChild<QLabel*>();
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->text(), QStringLiteral("Keyboard Shortcuts"));

    // show with no identifier selects the first pane, general.
    manager->show();
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->selectedIdentifier(), QStringLiteral("general"));
    EXPECT_EQ(checkedActions(), QStringList{"general"});

    action("presets")->trigger();
    EXPECT_EQ(first->selectedIdentifier(), QStringLiteral("presets"));
    EXPECT_EQ(checkedActions(), QStringList{"presets"});

    // Closing keeps the window and its panes; showing without a pane named comes back to General.
    const QPointer<PreferencePane> presets = first->pane(QStringLiteral("presets"));
    // A QPointer becomes null if its pane is deleted, so checking it after showing again proves
    // closing kept the pane.
    first->close();
    EXPECT_FALSE(first->isVisible());
    manager->show();
    EXPECT_EQ(window(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(presets);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(first->selectedIdentifier(), QStringLiteral("general"));

    manager->show(QStringLiteral("keyboard"));
    EXPECT_EQ(first->selectedIdentifier(), QStringLiteral("keyboard"));
    EXPECT_EQ(checkedActions(), QStringList{"keyboard"});
    // An identifier with no pane leaves the selection and the checked action as they were.
    manager->show(QStringLiteral("nothing"));
    EXPECT_EQ(first->selectedIdentifier(), QStringLiteral("keyboard")) << "an unknown pane changes nothing";
}

TEST_F(PreferencesWindowTest, EachPaneHasItsAskedSizeWithinTheScreen)
{
    manager->show();
    // Measured on whichever screen the window opened on, since this test sets up no screens of its
    // own.
    const QRect available = window()->screen()->availableGeometry();
    const int toolbar = window()->toolbar()->sizeHint().height();
    for (const PreferencePaneInfo& info : preferencePanes()) {
        SCOPED_TRACE(info.identifier.toStdString());
        action(info.identifier.toLatin1().constData())->trigger();
        const int titleBar = window()->frameGeometry().height() - window()->height();
        // Only the height is capped: the asked height, or the available height less toolbar and
        // title bar when that is smaller.
        const QSize asked(info.size.width(), std::min(info.size.height(), available.height() - toolbar - titleBar));
        EXPECT_EQ(window()->pane(info.identifier)->size(), asked);
        EXPECT_EQ(window()->size(), asked + QSize(0, toolbar));
        EXPECT_EQ(window()->minimumSize(), window()->maximumSize()) << "not resizable";
        // Checked at both edges, so a pane taller than the screen can neither push the window
        // below the bottom nor above the top.
        EXPECT_LE(window()->frameGeometry().bottom(), available.bottom()) << "a taller pane keeps the window on the screen";
        EXPECT_GE(window()->frameGeometry().top(), available.top());
        // findChild searches every descendant, so no QScrollArea exists anywhere in the window.
        EXPECT_FALSE(window()->findChild<QScrollArea*>()) << "the window itself never scrolls";
    }
    // The asked sizes in pane order are all 800 wide. The last, 776 high, is taller than a
    // 768-pixel screen, which is what makes the cap matter.
    const QList<QSize> sizes{QSize(800, 280), QSize(800, 600), QSize(800, 776)};
    QList<QSize> fixed;
    for (const PreferencePaneInfo& info : preferencePanes())
        fixed.append(info.size);
    EXPECT_EQ(fixed, sizes);
}

TEST_F(PreferencesWindowTest, SettingsAreReadAgainWheneverAPaneIsShown)
{
    const auto& key = SettingsKeys::showPresetsInMenuBarPopover();
    // Written while the panes already exist but before the window shows.
    key.write(false);
    // The panes were made with the window, yet none has appeared.
    EXPECT_EQ(pane("general")->appeared, 0) << "nothing is read before the window shows";
    manager->show();
    EXPECT_EQ(pane("general")->appeared, 1);
    EXPECT_FALSE(pane("general")->box->isChecked());
    EXPECT_EQ(pane("presets")->appeared, 0);

    // Changed while general is shown. Presets then reads true on its first showing, and general
    // reads it again on returning, so its count becomes two.
    key.write(true);
    action("presets")->trigger();
    EXPECT_EQ(pane("presets")->appeared, 1);
    EXPECT_TRUE(pane("presets")->box->isChecked());
    action("general")->trigger();
    EXPECT_EQ(pane("general")->appeared, 2);
    EXPECT_TRUE(pane("general")->box->isChecked());

    // Closing and showing again counts as a new appearance of general, which reads the false
    // written in between. Presets stays at one because it is not shown.
    window()->close();
    key.write(false);
    manager->show();
    EXPECT_EQ(pane("general")->appeared, 3);
    EXPECT_FALSE(pane("general")->box->isChecked());
    EXPECT_EQ(pane("presets")->appeared, 1) << "a pane not shown reads nothing";
}

} // namespace
