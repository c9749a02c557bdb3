// Enter, Escape and the window keys, and where the keys go after an action, on a real X server without a
// window manager (a private Xvfb), with keys that the server itself makes (XTEST) and that reach the
// window that has the server's focus, as a person's keys do.
#include "platform/GuiApplication.h"

#include "PrivateXServer.h"
#include "PanelOnX11Test.h"
#include "XTestInput.h"

#include "app/AlertPresenter.h"
#include "app/FloatingPanel.h"
#include "app/Popover.h"
#include "app/PopoverSections.h"
#include "app/StatusItem.h"
#include "core/SettingsKeys.h"
#include "editors/PresetEditorView.h"
#include "editors/SchedulesView.h"
#include "onboarding/OnboardingWindow.h"
#include "panel/ControlModeChooser.h"
#include "panel/SmartSetViews.h"
#include "panel/SyncControls.h"
#include "platform/SecretStore.h"
#include "platform/Screens.h"
#include "presets/PresetStore.h"
#include "presets/PresetWindows.h"
#include "presets/ScheduleStore.h"
#include "presets/StoredPresets.h"
#include "settings/CLIAndAISettingsView.h"
#include "settings/PreferencesKeyboardPane.h"
#include "settings/PreferencesWindow.h"
#include "settings/PresetPreferencesViewController.h"
#include "settings/PresetsSettingsView.h"
#include "settings/SettingsStyles.h"
#include "settings/SettingsWidgets.h"
#include "settings/SettingsWindow.h"
#include "settings/ShortcutRecorder.h"
#include "smarttv/RemoteViews.h"
#include "smarttv/RemoteWindow.h"
#include "smarttv/SamsungSetupView.h"
#include "smarttv/SamsungSmartController.h"
#include "smarttv/SetupWindows.h"
#include "smarttv/SetupWizardBlocks.h"
#include "ui/AnchoredPopover.h"
#include "ui/KeyboardFocus.h"
#include "ui/UrlOpener.h"
#include "widget/ControlPlacements.h"
#include "widget/ControlsWindow.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <map>

using namespace testing_support;
using platform::sim::SimMachine;

namespace {

// The keys the application has seen let go, so a test knows a key that should change nothing has been
// handled before it looks.
class KeyReleases : public QObject {
public:
    KeyReleases() { qApp->installEventFilter(this); }
    int count(int key) const { return m_counts.count(key) ? m_counts.at(key) : 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Counted once, where it is delivered first: at the focused widget, else at the window.
        if (event->type() == QEvent::KeyRelease && watched->isWidgetType()
            && (watched == QApplication::focusWidget() || (!QApplication::focusWidget() && static_cast<QWidget*>(watched)->isWindow())))
            if (const auto* key = static_cast<QKeyEvent*>(event); !key->isAutoRepeat())
                ++m_counts[key->key()];
        return false;
    }

private:
    std::map<int, int> m_counts;
};

class WindowKeysOnX11Test : public PanelOnX11Test {
protected:
    void SetUp() override
    {
        PanelOnX11Test::SetUp();
        if (HasFatalFailure())
            return;
        platform::alerts::setPresenter([](const platform::alerts::Alert&) { return 0; });
        platform::SecretStore::setSharedForTesting(&secrets);
        schedules = std::make_unique<ScheduleStore>();
        ScheduleStore::setSharedForTesting(schedules.get());
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override
    {
        closePresetsWindow();
        settingsWindows.reset();
        onboardingWindows.reset();
        item.reset(); // before the stores its panel shows
        ScheduleStore::setSharedForTesting(nullptr);
        schedules.reset();
        platform::SecretStore::setSharedForTesting(nullptr);
        platform::alerts::setPresenter(nullptr);
        settings::CLIAndAISettingsView::environmentSource() = &settings::CommandLineInstaller::Environment::current;
        PanelOnX11Test::TearDown();
    }

    static bool soon(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }
    // A place on the bare desktop, in the corner no window of the tests reaches.
    static constexpr QPoint overNoWindow{1360, 762};
    // The focus on `widget` as Tab would put it there, ring and all.
    static bool keysOn(QWidget* widget)
    {
        widget->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        widget->setFocus(Qt::TabFocusReason);
        return soon([widget] { return widget->hasFocus(); });
    }
    // A key that should change nothing, pressed and let go, and handled by the time this returns.
    void keyHandled(xcb_keysym_t keysym, int key)
    {
        const int before = releases.count(key);
        input->key(keysym);
        ASSERT_TRUE(soon([&] { return releases.count(key) > before; }));
    }

    // The settings window open on the pane titled `pane`.
    settings::SettingsWindow* openSettings(const QString& pane)
    {
        if (!settingsWindows)
            settingsWindows = std::make_unique<settings::SettingsWindows>();
        settings::NewSettingsWindowController::showShared();
        settings::SettingsWindow* window = settings::NewSettingsWindowController::shared()->window();
        EXPECT_TRUE(activeSoon(window));
        window->sidebar()->select(pane);
        EXPECT_TRUE(soon([&] { return window->sidebar()->shownTitle() == std::optional(pane); }));
        return window;
    }
    // The command-line pane works in the test's own folders: a program to link, a home, a PATH.
    void commandLineInFolder()
    {
        QDir(folder.path()).mkpath(QStringLiteral("app"));
        const QString tool = folder.filePath(QStringLiteral("app/lumivo"));
        QFile file(tool);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        ASSERT_TRUE(file.setPermissions(file.permissions() | QFile::ExeOwner));
        QDir(folder.path()).mkpath(QStringLiteral("home"));
        const QString home = folder.filePath(QStringLiteral("home"));
        settings::CLIAndAISettingsView::environmentSource() = [tool, home] {
            return settings::CommandLineInstaller::Environment{tool, home, QStringLiteral("/usr/bin")};
        };
    }
    settings::CLIAndAISettingsView* commandLinePane()
    {
        commandLineInFolder();
        settings::SettingsWindow* window = openSettings(QStringLiteral("Command Line & AI"));
        auto* pane = window->findChild<settings::CLIAndAISettingsView*>();
        EXPECT_TRUE(pane && soon([pane] { return pane->isVisible(); }));
        return pane;
    }
    settings::PresetsSettingsView* presetsPane(const QStringList& names)
    {
        for (const QString& name : names) {
            Preset preset;
            preset.name = name;
            preset.isLegacyPreset = false;
            EXPECT_EQ(PresetStore::shared().addPreset(preset), PresetStoreResult::done);
        }
        settings::SettingsWindow* window = openSettings(QStringLiteral("Presets"));
        auto* pane = window->findChild<settings::PresetsSettingsView*>();
        EXPECT_TRUE(pane && soon([pane, n = names.size()] {
                        return pane->isVisible() && pane->table()->builtRows().size() == size_t(n);
                    }));
        return pane;
    }
    // The detached remote of a display paired through a Samsung controller.
    QWidget* openDetachedRemote()
    {
        const DisplayPtr display = connected(3);
        if (!display->samsungController())
            display->setSamsungController(std::make_shared<smarttv::SamsungSmartController>(display.get()));
        return smarttv::popOutRemote(display, smarttv::RemoteKind::samsung);
    }
    static QWidget* openPresetEditor()
    {
        PresetEditorView::install();
        PresetWindows::shared().openPresetsWindow();
        return PresetWindows::shared().presetsWindow();
    }
    // The Samsung setup window of a display, on a fresh controller, as the card's setup button makes it.
    smarttv::SamsungSmartMonitorSetupView* openSamsungSetup(const DisplayPtr& display)
    {
        smarttv::installSmartSetupWindows();
        auto controller = std::make_shared<smarttv::SamsungSmartController>(display.get());
        display->setSamsungController(controller);
        smartSetViewOpeners().samsungSetup(display, controller);
        smarttv::SetupWindow* window = smarttv::setupWindowFor(display->id());
        return window ? qobject_cast<smarttv::SamsungSmartMonitorSetupView*>(window->wizard()) : nullptr;
    }

    KeyReleases releases;
    std::unique_ptr<settings::SettingsWindows> settingsWindows;
    std::unique_ptr<onboarding::OnboardingWindows> onboardingWindows;
    std::unique_ptr<ScheduleStore> schedules;
    platform::SecretStore secrets{platform::SecretStore::Backend::fileOnly};
    QTemporaryDir folder;
};

} // namespace

// Ctrl+W closes every ordinary window; Escape closes those one leaves rather than keeps (the preset editor,
// Display Control Mode, the detached remote, Setup, which then stays unfinished) and no other.
TEST_F(WindowKeysOnX11Test, CtrlWClosesEveryWindowAndEscapeTheOnesLeftRatherThanKept)
{
    widget::ControlPlacements placements(folder.filePath(QStringLiteral("controls.json")));
    std::unique_ptr<widget::ControlsWindow> controls;
    struct Case {
        const char* what;
        std::function<QWidget*()> open;
        bool escapeCloses;
    };
    const Case cases[] = {
        {"Settings", [&]() -> QWidget* { return openSettings(QStringLiteral("General")); }, false},
        {"Schedules", [] { return SchedulesWindowController::openNew()->window(); }, false},
        {"Display Control Mode", [&] { return ControlModeWindows::shared().open(connected(2)); }, true},
        {"the detached remote", [&] { return openDetachedRemote(); }, true},
        {"Lumivo Setup",
         [&]() -> QWidget* {
             if (!onboardingWindows)
                 onboardingWindows = std::make_unique<onboarding::OnboardingWindows>();
             onboarding::OnboardingWindowController::showShared();
             return onboarding::OnboardingWindowController::shared()->window();
         },
         true},
        {"the preset editor", openPresetEditor, true},
        {"a smart set's setup", [&]() -> QWidget* { return openSamsungSetup(connected(4))->window(); }, false},
        {"the widget's Controls",
         [&]() -> QWidget* {
             controls = std::make_unique<widget::ControlsWindow>(placements, [](const QUrl&) {});
             controls->show();
             controls->activateWindow();
             return controls.get();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool escape : {false, true}) {
            SCOPED_TRACE(escape ? "Escape" : "Ctrl+W");
            QPointer<QWidget> window = c.open();
            ASSERT_TRUE(window);
            ASSERT_TRUE(activeSoon(window));
            const auto closed = [&window] { return !window || !window->isVisible(); };
            if (!escape) {
                input->chord(xkeys::control, 'w');
                EXPECT_TRUE(soon(closed));
            } else if (c.escapeCloses) {
                input->key(xkeys::escape);
                EXPECT_TRUE(soon(closed));
            } else {
                keyHandled(xkeys::escape, Qt::Key_Escape);
                EXPECT_FALSE(closed()) << "Escape leaves it open";
                window->close();
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    EXPECT_FALSE(SettingsKeys::onboardingCompleted().read()) << "Setup closed early stays unfinished";
    EXPECT_EQ(onboarding::OnboardingWindowController::shared(), nullptr);
}

// Tab takes the remote's arrow pad as it reads, Up, then Left, OK and Right, then Down, and Back after
// it: in the detached window and in the popover a card opens it in.
TEST_F(WindowKeysOnX11Test, TabTakesTheRemotesArrowPadLineByLineInItsWindowAndItsPopover)
{
    const DisplayPtr display = connected(3);
    display->setSamsungController(std::make_shared<smarttv::SamsungSmartController>(display.get()));
    struct Case {
        const char* what;
        std::function<smarttv::RemoteView*()> open;
    };
    const Case cases[] = {
        {"the detached remote", [&] { return smarttv::popOutRemote(display, smarttv::RemoteKind::samsung)->remoteView(); }},
        {"the remote's popover",
         [&] {
             auto* view = new smarttv::RemoteView(16, display, smarttv::RemoteKind::samsung, false);
             auto* popover = new ui::AnchoredPopover(openPanel(), view);
             popover->present();
             return view;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        smarttv::RemoteView* view = c.open();
        QPointer<QWidget> window = view->window();
        ASSERT_TRUE(soon([&] { return window->isVisible() && (QApplication::activeWindow() == window || QApplication::activePopupWidget() == window); }));
        ASSERT_TRUE(keysOn(view->keyButton(QStringLiteral("Up"))));
        for (const char* name : {"Left", "OK", "Right", "Down", "Back"}) {
            QWidget* button = view->keyButton(QString::fromUtf8(name));
            ASSERT_TRUE(button);
            input->key(xkeys::tab);
            EXPECT_TRUE(soon([button] { return button->hasFocus(); }))
                << name << " comes next; the keys are on "
                << (QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName() : QStringLiteral("none")).toStdString();
        }
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(WindowKeysOnX11Test, CtrlFPutsTheKeysInSearchSettings)
{
    settings::SettingsWindow* window = openSettings(QStringLiteral("Presets"));
    settings::SidebarContainer* sidebar = window->sidebar();
    ASSERT_TRUE(keysOn(sidebar->sidebar()->rowsFocusWidget()));
    input->chord(xkeys::control, 'f');
    ASSERT_TRUE(soon([&] { return sidebar->searchField()->hasFocus(); }));
    input->type(QStringLiteral("about"));
    EXPECT_TRUE(soon([&] { return sidebar->searchField()->text() == QStringLiteral("about"); }));
}

// Enter presses the focused button of every kind: Qt's push buttons outside a dialog (the Presets pane's
// "Edit", "Uninstall", "Getting Started Guide", the widget's "Add"), and a control of our own that is no
// Qt button (the card's sync button), which Space presses too.
TEST_F(WindowKeysOnX11Test, EnterPressesEachKindOfButton)
{
    widget::ControlPlacements placements(folder.filePath(QStringLiteral("controls.json")));
    std::unique_ptr<widget::ControlsWindow> controls;
    struct Case {
        const char* what;
        std::function<QWidget*()> arrange; // the button, in its window, shown
        std::function<bool()> pressed;
        xcb_keysym_t key = xkeys::enter;
    };
    const Case cases[] = {
        {"Presets \"Edit\"",
         [&]() -> QWidget* { return presetsPane({QStringLiteral("Evening")})->table()->builtRows().front()->editButton(); },
         [] { return PresetWindows::shared().presetsWindow() != nullptr; }},
        {"Command Line & AI \"Uninstall\"",
         [&]() -> QWidget* {
             settings::CLIAndAISettingsView* pane = commandLinePane();
             pane->button()->click(); // installed: the button offers to uninstall
             EXPECT_EQ(pane->button()->text(), QStringLiteral("Uninstall"));
             return pane->button();
         },
         [this] {
             auto* pane = settingsWindows ? settings::NewSettingsWindowController::shared()->window()->findChild<settings::CLIAndAISettingsView*>() : nullptr;
             return pane && pane->button()->text() == QStringLiteral("Install");
         }},
        {"About \"Getting Started Guide\"",
         [&]() -> QWidget* {
             return openSettings(QStringLiteral("About"))->findChild<QPushButton*>(QStringLiteral("GuideButton"));
         },
         [this] { return opened.size() == 1; }},
        {"the widget's \"Add\"",
         [&]() -> QWidget* {
             controls = std::make_unique<widget::ControlsWindow>(placements, [](const QUrl&) {});
             controls->show();
             controls->activateWindow();
             for (QPushButton* button : controls->findChildren<QPushButton*>())
                 if (button->text() == QStringLiteral("Add"))
                     return button;
             return nullptr;
         },
         [&] { return controls->openConfiguration() != nullptr; }},
        {"the sync button, by Enter",
         [&]() -> QWidget* { return openPanel()->findChildren<DisplaySyncButton*>().value(0); },
         [&] { return store->syncedDisplay() != nullptr; }},
        {"the sync button, by Space",
         [&]() -> QWidget* { return openPanel()->findChildren<DisplaySyncButton*>().value(0); },
         [&] { return store->syncedDisplay() != nullptr; }, xkeys::space},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* button = c.arrange();
        ASSERT_TRUE(button);
        ASSERT_TRUE(activeSoon(button->window()));
        ASSERT_TRUE(keysOn(button));
        ASSERT_FALSE(c.pressed());
        input->key(c.key);
        EXPECT_TRUE(soon(c.pressed));
        // Each case from nothing open.
        if (controls && controls->openConfiguration())
            controls->openConfiguration()->reject();
        controls.reset();
        item.reset();
        closePresetsWindow();
        if (store->syncedDisplay())
            store->syncDisplays(store->syncedDisplay());
        settingsWindows.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// After Install the keys stay on the button, not in "Search settings", where the next key typed would
// replace the panes with "No Results".
TEST_F(WindowKeysOnX11Test, AfterInstallTheKeysStayOnItsButton)
{
    settings::CLIAndAISettingsView* pane = commandLinePane();
    ASSERT_TRUE(pane);
    settings::SidebarContainer* sidebar = settings::NewSettingsWindowController::shared()->window()->sidebar();
    ASSERT_EQ(pane->button()->text(), QStringLiteral("Install"));
    ASSERT_TRUE(keysOn(pane->button()));
    input->key(xkeys::enter);
    ASSERT_TRUE(soon([&] { return pane->button()->text() == QStringLiteral("Uninstall"); }));
    EXPECT_TRUE(soon([&] { return pane->button()->hasFocus(); }));
    input->type(QStringLiteral("x"));
    input->key(xkeys::space);
    EXPECT_TRUE(soon([&] { return pane->button()->text() == QStringLiteral("Install"); })) << "Space after Uninstall";
    EXPECT_TRUE(pane->button()->hasFocus());
    EXPECT_TRUE(sidebar->searchField()->text().isEmpty());
    EXPECT_EQ(sidebar->shownTitle(), std::optional(QStringLiteral("Command Line & AI")));
}

// Deleting a preset gives the keys to the same button of the next row, else the last; the last preset
// gone, to "Create Your First Preset". The sidebar never gets them.
TEST_F(WindowKeysOnX11Test, AfterAPresetSDeleteTheKeysGoToTheNextRow)
{
    settings::PresetsSettingsView* pane = presetsPane({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    ASSERT_TRUE(pane);
    settings::PresetTableView* table = pane->table();
    const auto deleteOf = [table](const QString& name) {
        settings::PresetRowView* row = table->row(name);
        return row ? row->deleteButton() : nullptr;
    };
    struct Step {
        QString deleted;
        std::function<QWidget*()> takesKeys;
    };
    const Step steps[] = {
        {QStringLiteral("A"), [&] { return deleteOf(QStringLiteral("B")); }},
        {QStringLiteral("C"), [&] { return deleteOf(QStringLiteral("B")); }}, // the last row: the one before it
        {QStringLiteral("B"), [&]() -> QWidget* { return pane->createFirstButton(); }},
    };
    ASSERT_TRUE(keysOn(deleteOf(QStringLiteral("A"))));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.deleted.toStdString());
        if (step.deleted == QStringLiteral("C")) {
            ASSERT_TRUE(keysOn(deleteOf(QStringLiteral("C"))));
        }
        input->key(xkeys::enter);
        ASSERT_TRUE(soon([&] { return !PresetStore::shared().loadPresets()->empty() || step.deleted == QStringLiteral("B"); }));
        ASSERT_TRUE(soon([&] { return !table->row(step.deleted); }));
        QWidget* expected = step.takesKeys();
        ASSERT_TRUE(expected);
        EXPECT_TRUE(soon([&] { return expected->hasFocus(); }));
        EXPECT_TRUE(ui::showsFocusRing(expected));
    }
    EXPECT_TRUE(PresetStore::shared().loadPresets().value_or(std::vector<Preset>{}).empty());
}

// The same with the real confirmation on a server without a window manager, which gives the keys back to
// nobody when an alert closes: Delete (Shift+Tab from Cancel, Space) sends them to the next row, Escape
// back to the row's own button, and in either case the window is active again with the ring shown.
TEST_F(WindowKeysOnX11Test, AfterTheDeleteAlertTheKeysAreBackInTheSettingsWindow)
{
    installAlertPresenter();
    settings::PresetsSettingsView* pane = presetsPane({QStringLiteral("A"), QStringLiteral("B")});
    ASSERT_TRUE(pane);
    settings::PresetTableView* table = pane->table();
    const auto deleteOf = [table](const QString& name) -> QWidget* {
        settings::PresetRowView* row = table->row(name);
        return row ? row->deleteButton() : nullptr;
    };
    struct Step {
        const char* answer;
        std::vector<std::pair<xcb_keysym_t, bool>> keys; // keysym, shifted
        QString deleted;                                 // none: Cancel
        QString takesKeys;
    };
    const Step steps[] = {
        {"Cancel", {{xkeys::escape, false}}, QString(), QStringLiteral("A")},
        {"Delete", {{xkeys::tab, true}, {xkeys::space, false}}, QStringLiteral("A"), QStringLiteral("B")},
    };
    ASSERT_TRUE(keysOn(deleteOf(QStringLiteral("A"))));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.answer);
        // The alert runs its own loop until answered: the answer is typed from within it, once it is up.
        bool answered = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (answered || !qobject_cast<QMessageBox*>(QApplication::activeWindow()))
                return;
            answered = true;
            for (const auto& [keysym, shifted] : step.keys)
                input->key(keysym, shifted);
        });
        poll.start();
        input->key(xkeys::enter);
        ASSERT_TRUE(soon([&] { return answered && !QApplication::activeModalWidget(); }));
        poll.stop();
        if (!step.deleted.isEmpty()) {
            ASSERT_TRUE(soon([&] { return !table->row(step.deleted); }));
        }
        QWidget* expected = deleteOf(step.takesKeys);
        ASSERT_TRUE(expected);
        EXPECT_TRUE(soon([&] { return expected->hasFocus(); }));
        EXPECT_TRUE(ui::showsFocusRing(expected));
    }
    EXPECT_EQ(storedNames(), QStringList{QStringLiteral("B")});
}

// In the older Presets pane Tab walks the table's cells: Space and Enter on a cell holding a button press it,
// and after a delete the keys stay on that cell, now of the next row.
TEST_F(WindowKeysOnX11Test, SpaceAndEnterPressTheButtonsOfTheOlderPresetsTable)
{
    for (const char* name : {"A", "B", "C"}) {
        Preset preset;
        preset.name = QString::fromLatin1(name);
        preset.isLegacyPreset = false;
        ASSERT_EQ(PresetStore::shared().addPreset(preset), PresetStoreResult::done);
    }
    auto* pane = new settings::PresetPreferencesViewController;
    settings::PreferencesWindow window({{settings::preferencePanes().value(1), pane}});
    window.show();
    window.activateWindow();
    ASSERT_TRUE(activeSoon(&window));
    QTableView* table = pane->tableView();
    const auto& model = pane->tableModel();
    ASSERT_TRUE(keysOn(table));
    table->setCurrentIndex(model.index(0, settings::PresetPreferencesTableModel::nameColumn));
    input->key(xkeys::tab);
    input->key(xkeys::tab);
    ASSERT_TRUE(soon([&] { return table->currentIndex().column() == settings::PresetPreferencesTableModel::deleteColumn; }));
    const struct {
        const char* key;
        xcb_keysym_t keysym;
        QStringList left;
    } cases[] = {{"Space", xkeys::space, {"B", "C"}}, {"Enter", xkeys::enter, {"C"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        input->key(c.keysym);
        EXPECT_TRUE(soon([&] { return storedNames() == c.left; }));
        EXPECT_TRUE(soon([&] {
            return table->hasFocus() && table->currentIndex() == model.index(0, settings::PresetPreferencesTableModel::deleteColumn);
        }));
    }
}

// In the older Keyboard Shortcuts pane Tab goes from one input's recorder to the next, each brought into
// view, and Shift+Tab back; it had stayed on the first recorder while the table's current cell moved on.
TEST_F(WindowKeysOnX11Test, TabGoesFromRecorderToRecorderInTheOlderCustomShortcutsTable)
{
    settings::DisplayKeyboardShortcutsViewController pane(*store, PresetStore::shared());
    pane.resize(520, 300);
    pane.show();
    pane.activateWindow();
    ASSERT_TRUE(activeSoon(&pane));
    ASSERT_TRUE(soon([&] { return pane.recorders().size() >= 8; }));
    const QList<settings::ShortcutRecorder*> recorders = pane.recorders();
    ASSERT_TRUE(keysOn(recorders[0]));
    const auto inView = [&](const QWidget* recorder) {
        const QRect area = pane.tableView()->viewport()->rect();
        return area.contains(QRect(recorder->mapTo(pane.tableView()->viewport(), QPoint(0, 0)), recorder->size()));
    };
    for (int i = 1; i < 8; ++i) {
        SCOPED_TRACE(i);
        input->key(xkeys::tab);
        ASSERT_TRUE(soon([&] { return recorders[i]->hasFocus(); }));
        EXPECT_TRUE(soon([&] { return inView(recorders[i]); }));
    }
    input->key(xkeys::tab, true);
    EXPECT_TRUE(soon([&] { return recorders[6]->hasFocus() && inView(recorders[6]); }));
}

// Return in the address field presses Connect; a Connect that fails (nothing listens at the set's port on
// loopback) gives the keys back to the field, to correct the address.
TEST_F(WindowKeysOnX11Test, ReturnConnectsAndAFailedConnectGivesTheKeysToTheField)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 refusing = closed.serverPort();
    closed.close();
    qputenv("LUMIVO_SMART_TV_PORTS", QStringLiteral("8002=%1").arg(refusing).toUtf8());

    smarttv::SamsungSmartMonitorSetupView* view = openSamsungSetup(connected(4));
    ASSERT_TRUE(view);
    ASSERT_TRUE(activeSoon(view->window()));
    QLineEdit* field = view->addressRow()->field();
    ASSERT_TRUE(keysOn(field));
    input->type(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(soon([&] { return field->text() == QStringLiteral("127.0.0.1"); }));
    input->key(xkeys::enter);
    EXPECT_TRUE(soon([&] {
        return view->controller()->connectionState() == smarttv::SamsungSmartControlConnectionState::error
               || view->controller()->connectionState() == smarttv::SamsungSmartControlConnectionState::disconnected;
    })) << "Return pressed Connect, which failed";
    EXPECT_EQ(view->controller()->ipAddress(), std::optional(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(soon([&] { return field->isEnabled() && field->hasFocus(); }));
    input->key(0xff08); // BackSpace: the correction goes into the field
    EXPECT_TRUE(soon([&] { return field->text() == QStringLiteral("127.0.0."); }));
    qunsetenv("LUMIVO_SMART_TV_PORTS");
    delete smarttv::setupWindowFor(4);
    smartSetViewOpeners() = {};
}

// Without a window manager nobody gives the keys back when a window closes, and with the pointer over no
// window no window gets them. The preset editor, closed by Escape or by saving it, gives them back to
// "Edit" in the settings window, where Return opens it again.
TEST_F(WindowKeysOnX11Test, TheEditorGivesTheKeysBackToEditWhenItCloses)
{
    PresetEditorView::install();
    platform::alerts::clearShownAlerts();
    // A preset the editor can save as it is: one display's brightness.
    Preset evening = presetNamed(QStringLiteral("Evening"), false);
    SavedDisplayState state;
    state.displayName = connected(1)->name();
    state.displayUuid = connected(1)->displayUUID().value_or(QString());
    state.brightness = 40;
    evening.displayState->push_back(state);
    ASSERT_EQ(PresetStore::shared().addPreset(evening), PresetStoreResult::done);
    settings::SettingsWindow* settingsWindow = openSettings(QStringLiteral("Presets"));
    auto* pane = settingsWindow->findChild<settings::PresetsSettingsView*>();
    ASSERT_TRUE(pane && soon([&] { return pane->isVisible() && pane->table()->builtRows().size() == 1; }));
    QPointer<QWidget> edit = pane->table()->builtRows().front()->editButton();
    ASSERT_TRUE(keysOn(edit));
    input->moveTo(overNoWindow);
    const struct {
        const char* how;
        xcb_keysym_t key;
    } closings[] = {{"Escape", xkeys::escape}, {"Return, which saves it", xkeys::enter}};
    for (const auto& c : closings) {
        SCOPED_TRACE(c.how);
        input->key(xkeys::enter);
        QPointer<QWidget> editor;
        ASSERT_TRUE(soon([&] {
            editor = PresetWindows::shared().presetsWindow();
            return editor && editor->isActiveWindow();
        })) << "Return on Edit opens the editor";
        input->key(c.key);
        ASSERT_TRUE(soon([&] { return !editor || !editor->isVisible(); }));
        EXPECT_TRUE(soon([&] { return settingsWindow->isActiveWindow() && edit && edit->hasFocus(); }));
        EXPECT_TRUE(ui::showsFocusRing(edit));
    }
    EXPECT_EQ(storedNames(), QStringList{QStringLiteral("Evening")});
    EXPECT_TRUE(platform::alerts::shownAlerts().empty()) << "saved without a refusal";
    input->key(xkeys::enter);
    EXPECT_TRUE(soon([] { return PresetWindows::shared().presetsWindow() && PresetWindows::shared().presetsWindow()->isActiveWindow(); }))
        << "Return on Edit opens it again";
}

// Every window that closes gives the keys back to the window and the control it was opened from, which
// then press it again; the control is not the first of its window.
TEST_F(WindowKeysOnX11Test, EveryWindowGivesTheKeysBackToTheControlItWasOpenedFrom)
{
    struct Case {
        const char* what;
        std::function<QWidget*()> open;
        bool escapeCloses;
    };
    const Case cases[] = {
        {"Display Control Mode", [&] { return ControlModeWindows::shared().open(connected(2)); }, true},
        {"the detached remote", [&] { return openDetachedRemote(); }, true},
        {"a smart set's setup", [&]() -> QWidget* { return openSamsungSetup(connected(4))->window(); }, false},
        {"the preset editor", openPresetEditor, true},
        {"Schedules", [] { return SchedulesWindowController::openNew()->window(); }, false},
    };
    QWidget opener;
    opener.setWindowTitle(QStringLiteral("Opener"));
    auto* column = new QVBoxLayout(&opener);
    column->addWidget(new QPushButton(QStringLiteral("First"), &opener));
    auto* open = new QPushButton(QStringLiteral("Open"), &opener);
    column->addWidget(open);
    opener.move(8, 8);
    opener.show();
    opener.activateWindow();
    ASSERT_TRUE(activeSoon(&opener));
    input->moveTo(overNoWindow);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(keysOn(open));
        QPointer<QWidget> window;
        const auto connection = QObject::connect(open, &QPushButton::clicked, [&] { window = c.open(); });
        for (int time = 0; time < 2; ++time) {
            SCOPED_TRACE(time == 0 ? "opened" : "opened again from the keys given back");
            input->key(xkeys::space);
            ASSERT_TRUE(soon([&] { return window && window->isActiveWindow(); }));
            if (c.escapeCloses)
                input->key(xkeys::escape);
            else
                input->chord(xkeys::control, 'w');
            ASSERT_TRUE(soon([&] { return !window || !window->isVisible(); }));
            const bool keysBack = soon([&] { return opener.isActiveWindow() && open->hasFocus(); });
            EXPECT_TRUE(keysBack);
            // The next case from the keys on its button all the same.
            if (!keysBack) {
                opener.activateWindow();
                ASSERT_TRUE(activeSoon(&opener) && keysOn(open));
            }
        }
        QObject::disconnect(connection);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Down from an empty search goes to the open pane's row, not the first; the next Down opens the next pane.
TEST_F(WindowKeysOnX11Test, DownFromAnEmptySearchGoesToTheOpenPane)
{
    settings::SettingsWindow* window = openSettings(QStringLiteral("Schedules"));
    settings::SidebarContainer* sidebar = window->sidebar();
    ASSERT_TRUE(keysOn(sidebar->searchField()));
    input->key(xkeys::down);
    QWidget* rows = sidebar->sidebar()->rowsFocusWidget();
    ASSERT_TRUE(soon([&] { return rows->hasFocus(); }));
    auto* current = qobject_cast<settings::SelectableRow*>(sidebar->sidebar()->currentRow());
    ASSERT_TRUE(current);
    EXPECT_TRUE(current->isSelected()) << "the open pane's row";
    EXPECT_EQ(sidebar->selectedTitle(), std::optional(QStringLiteral("Schedules")));
    input->key(xkeys::down);
    EXPECT_TRUE(soon([&] { return sidebar->selectedTitle() == QStringLiteral("Brightness & Volume Keys"); }));
}

int main(int argc, char** argv)
{
    return runOnPrivateXServer(argc, argv, "1366x768x24", [] { return RUN_ALL_TESTS(); });
}
