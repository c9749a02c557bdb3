/*
 * Drives the schedules window end to end on a simulated four-display machine. A SchedulesView is
 * built over a fresh shared ScheduleStore and the shared PresetStore, and its cards are clicked,
 * typed into, scrolled and tabbed through. Results are read back from the stored JSON, the store's
 * schedulesChanged signal, the count of armed tasks and the record of fsynced files. Alerts are
 * answered at once and recorded, animations are off, and many tests replace the store for each
 * table row. TearDown deletes every parentless top-level window before the store is reset.
 */
#include "platform/GuiApplication.h"
#include "ui/Scheme.h"

#include "SymbolInk.h"
#include "FsyncRecorder.h"
#include "TestSupport.h"

#include "editors/ScheduleRowView.h"
#include "editors/ScheduleWidgets.h"
#include "editors/SchedulesView.h"
#include "presets/PresetStore.h"
#include "presets/StoredPresets.h"
#include "presets/PresetWindows.h"
#include "presets/ScheduleStore.h"
#include "settings/SettingsStyles.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindow.h"
#include "platform/Screens.h"
#include "platform/sim/SimLocation.h"
#include "ui/Animation.h"
#include "ui/KeyboardFocus.h"
#include "ui/Switch.h"
#include "ui/WindowEntrance.h"
#include "ui/DisplayText.h"

#include <QVBoxLayout>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

using namespace testing_support;
using testing_support::clearFsyncedPaths;
using testing_support::fsyncedPaths;
using Case = TriggerConfiguration::Case;
using ScheduleEditing::sameRecord;

namespace {

// Monday to Friday, with days numbered 1 (Sunday) to 7 (Saturday).
const std::set<int> weekdays{2, 3, 4, 5, 6};
// Settings key under which the schedules are kept as a JSON array; newScheduleStore erases it and
// stored() decodes it.
const QString schedulesKey = QStringLiteral("com_lumivo_schedules");

// The test machine, with a location service.
QByteArray machineWithLocation(const QByteArray& location)
{
    // The trimmed machine description loses its closing brace, gets the location field appended
    // and is closed again, which needs the description to end in "}" once trimmed.
    QByteArray json = fourDisplayMachine("arm64").trimmed();
    json.chop(1);
    return json + R"(, "location": )" + location + "}";
}

TriggerConfiguration at(int hour, int minute, std::set<int> days)
{
    return TriggerConfiguration::at({hour, minute, std::move(days)});
}

// A schedule with a fresh id, running preset "A" and enabled unless told otherwise.
Schedule schedule(ScheduleTrigger trigger, TriggerConfiguration configuration, const QString& preset = QStringLiteral("A"),
                  bool enabled = true)
{
    return {QUuid::createUuid(), trigger, std::move(configuration), preset, enabled};
}

// A time set in the field and Enter pressed, which ends the edit.
void chooseTime(QTimeEdit* field, const QTime& time)
{
    // The Return key ends the edit, the point at which the view stores a time; the typed-time test
    // shows nothing is stored before then.
    field->setTime(time);
    QTest::keyClick(field, Qt::Key_Return);
}

int indexOf(ScheduleTrigger trigger)
{
    const auto& all = ScheduleTriggers::allCases();
    return int(std::find(all.begin(), all.end(), trigger) - all.begin());
}

// Every write of a file fails for as long as it lives, the way a full disk fails them.
using testing_support::WritesFail;

// Gives each test its own display store on the four-display machine, a fresh shared ScheduleStore,
// and a recorder of shown alerts.
class SchedulesViewTest : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        // Animations off, so widgets reach their final state within settle() instead of over time.
        ui::setAnimationsEnabled(false);
        // Every alert returns button 0 at once instead of waiting, and the record is cleared so
        // each test starts with no alerts shown.
        platform::alerts::setPresenter([](const platform::alerts::Alert&) { return 0; });
        platform::alerts::clearShownAlerts();
        useMachine(fourDisplayMachine("arm64"));
        // The display store is loaded fully before any view lists displays.
        refreshAndWait(installStore());
        newScheduleStore();
    }
    void TearDown() override
    {
        // Windows the test opened; their menus go with them.
        QList<QPointer<QWidget>> windows;
        // QPointer makes the delete a no-op for any window already gone by the time the loop
        // reaches it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!w->parentWidget())
                windows.append(w);
        for (const QPointer<QWidget>& w : windows)
            delete w.data();
        // Runs deleteLater deletions from the closing now, so those objects are destroyed before
        // the shared ScheduleStore is cleared and reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ScheduleStore::setSharedForTesting(nullptr);
        schedules.reset();
        platform::alerts::setPresenter(nullptr);
        ui::setAnimationsEnabled(true);
        OwnStoreTest::TearDown();
    }

    // Replaces the shared store with an empty one. The old store is unregistered and destroyed
    // first and its stored array erased, and only then is the new store built, so it finds no
    // earlier records to load.
    void newScheduleStore()
    {
        ScheduleStore::setSharedForTesting(nullptr);
        schedules.reset();
        standard().removeObject(schedulesKey);
        schedules = std::make_unique<ScheduleStore>();
        ScheduleStore::setSharedForTesting(schedules.get());
    }

    static void addPresets(std::initializer_list<const char*> names)
    {
        // Presets are added in the order given, so the first name is the one new schedules and
        // replaced presets fall back to.
        for (const char* name : names) {
            Preset p;
            p.name = QString::fromUtf8(name);
            testing_support::appendStoredBefore(p); // names from before, unchecked
        }
    }

    // The schedules as stored, decoded.
    std::vector<Schedule> stored()
    {
        std::vector<Schedule> list;
        // Reads storage rather than the store's memory, so a test sees what a save actually wrote;
        // entries that Schedule::fromJson rejects are skipped.
        const QJsonArray array = QJsonDocument::fromJson(standard().storedObject(schedulesKey).toByteArray()).array();
        for (const QJsonValue& v : array)
            if (auto s = Schedule::fromJson(v))
                list.push_back(*s);
        return list;
    }

    static void settle()
    {
        // Four rounds let chains of queued work, such as a signal that posts a further update, run
        // out. The final pass runs deleteLater deletions, which need an explicit DeferredDelete
        // send outside a running event loop.
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A schedules view on screen at the window's size.
    std::unique_ptr<SchedulesView> shownView()
    {
        // 800 by 600 is the size a schedules window opens at; settle lets the view lay out and
        // build its visible cards before the test touches them.
        auto view = std::make_unique<SchedulesView>(*schedules, PresetStore::shared());
        view->resize(800, 600);
        view->show();
        settle();
        return view;
    }

    static QStringList alertTexts()
    {
        QStringList texts;
        for (const auto& a : platform::alerts::shownAlerts())
            texts.append(a.messageText);
        return texts;
    }

    std::unique_ptr<ScheduleStore> schedules;
};

} // namespace

// The page follows the data while the view is open. A schedule but no preset gives noPresets and a
// disabled add button. Adding a preset switches to the list without reopening, and deleting the
// only schedule gives noSchedules. Deleting the last preset elsewhere goes back to noPresets even
// with a schedule stored.
TEST_F(SchedulesViewTest, ThePageFollowsThePresetsAndTheSchedules)
{
    // Schedules without presets: the word about presets, and nothing to add.
    ASSERT_TRUE(schedules->addSchedule(schedule(ScheduleTrigger::lock, TriggerConfiguration::of(Case::lock))));
    auto view = shownView();
    EXPECT_EQ(view->page(), SchedulesView::Page::noPresets);
    EXPECT_FALSE(view->addButton()->isEnabled());
    EXPECT_TRUE(view->list()->builtRows().empty());

    // "Create Preset" opens the preset editor for a new preset.
    view->createPresetButton()->click();
    EXPECT_TRUE(PresetWindows::shared().presetsWindow());

    addPresets({"A"});
    EXPECT_EQ(view->page(), SchedulesView::Page::list);
    EXPECT_TRUE(view->addButton()->isEnabled());

    ASSERT_TRUE(schedules->deleteSchedule(schedules->schedules().front().id));
    EXPECT_EQ(view->page(), SchedulesView::Page::noSchedules);
    EXPECT_TRUE(view->addButton()->isEnabled());

    // The last preset deleted elsewhere while the window is open.
    ASSERT_TRUE(schedules->addSchedule(schedule(ScheduleTrigger::lock, TriggerConfiguration::of(Case::lock))));
    Preset a;
    a.name = QStringLiteral("A");
    PresetStore::shared().deletePreset(a);
    EXPECT_EQ(view->page(), SchedulesView::Page::noPresets);
    EXPECT_FALSE(view->addButton()->isEnabled());
}

TEST_F(SchedulesViewTest, AddScheduleStoresArmsAndShowsANewCardAtTheEnd)
{
    addPresets({"A", "B"});
    ASSERT_TRUE(schedules->addSchedule(schedule(ScheduleTrigger::lock, TriggerConfiguration::of(Case::lock), QStringLiteral("B"))));
    auto view = shownView();
    ASSERT_EQ(schedules->activeTaskCount(), 0u);

    // Two clicks append two records after the existing lock schedule, records[0]. Each has
    // newSchedule's defaults and its own id, and the armed-task count rises from 0 by one per
    // added schedule.
    view->addButton()->click();
    view->addButton()->click();
    settle();
    const std::vector<Schedule> records = stored();
    ASSERT_EQ(records.size(), 3u);
    for (const Schedule& added : {records[1], records[2]}) {
        EXPECT_EQ(added.trigger, ScheduleTrigger::time);
        EXPECT_EQ(added.triggerConfiguration, at(9, 0, weekdays));
        EXPECT_EQ(added.presetId, QStringLiteral("A"));
        EXPECT_TRUE(added.isEnabled);
    }
    EXPECT_NE(records[1].id, records[2].id);
    // Armed at once, not at the next edit.
    EXPECT_EQ(schedules->activeTaskCount(), 2u);
    // The new card is in view.
    EXPECT_TRUE(view->list()->row(records[2].id));

    // Deleting through the card's trash removes the record, lowers the armed count by one and
    // raises no alert.
    view->list()->row(records[2].id)->deleteButton()->click();
    settle();
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_EQ(schedules->activeTaskCount(), 1u);
    EXPECT_TRUE(alertTexts().isEmpty());
}

// Each row starts from one stored schedule, acts once on its card and checks three things. The
// stored record and the card's local copy must both match the start record after the row's expect
// edits, and the number of schedulesChanged signals must match. Choosing the trigger or preset
// already chosen stores nothing; the display round trip stores once per choice.
TEST_F(SchedulesViewTest, EveryChangeInACardIsStoredWholeAtOnce)
{
    addPresets({"A", "B"});
    struct Row {
        const char* what;
        Schedule start;
        std::function<void(ScheduleRowView&)> act;
        std::function<void(Schedule&)> expect; // applied to the starting record
        int saves;
    };
    // Makes an action that picks trigger t by its index in allCases().
    const auto chooseTrigger = [](ScheduleTrigger t) {
        return [t](ScheduleRowView& row) { row.triggerPicker()->choose(indexOf(t)); };
    };
    // Two display keys with no stored record; these rows only put them into or take them out of
    // the selection.
    const QString dell = QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34");
    const QString lg = QStringLiteral("C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A");
    const Row rows[] = {
        {"switched off", schedule(ScheduleTrigger::lock, TriggerConfiguration::of(Case::lock)),
         [](ScheduleRowView& row) { row.enabledSwitch()->click(); }, [](Schedule& s) { s.isEnabled = false; }, 1},
        {"time to sunrise", schedule(ScheduleTrigger::time, at(7, 30, {1, 7})), chooseTrigger(ScheduleTrigger::sunrise),
         [](Schedule& s) {
             // A time schedule switched to sunrise gets 9:00 on weekdays, not its own 7:30 on
             // Sunday and Saturday.
             s.trigger = ScheduleTrigger::sunrise;
             s.triggerConfiguration = at(9, 0, weekdays);
         },
         1},
        {"lock to wake", schedule(ScheduleTrigger::lock, TriggerConfiguration::of(Case::lock)), chooseTrigger(ScheduleTrigger::wake),
         [](Schedule& s) {
             s.trigger = ScheduleTrigger::wake;
             s.triggerConfiguration = TriggerConfiguration::of(Case::wake);
         },
         1},
        {"displays to lock and back", schedule(ScheduleTrigger::monitorConnected, TriggerConfiguration::monitorConnected({{dell, lg}})),
         [](ScheduleRowView& row) {
             // Two choices, two saves; the displays chosen before are not restored when
             // monitorConnected comes back.
             row.triggerPicker()->choose(indexOf(ScheduleTrigger::lock));
             row.triggerPicker()->choose(indexOf(ScheduleTrigger::monitorConnected));
         },
         [](Schedule& s) { s.triggerConfiguration = TriggerConfiguration::monitorConnected({}); }, 2},
        {"the same trigger again", schedule(ScheduleTrigger::time, at(7, 30, {1})), chooseTrigger(ScheduleTrigger::time),
         [](Schedule&) {}, 0},
        {"another preset", schedule(ScheduleTrigger::wake, TriggerConfiguration::of(Case::wake)),
         [](ScheduleRowView& row) { row.presetPicker()->choose(1); }, [](Schedule& s) { s.presetId = QStringLiteral("B"); }, 1},
        {"the same preset", schedule(ScheduleTrigger::wake, TriggerConfiguration::of(Case::wake)),
         [](ScheduleRowView& row) { row.presetPicker()->choose(0); }, [](Schedule&) {}, 0},
        {"the time picker to 18:30: hour and minute in one write", schedule(ScheduleTrigger::time, at(9, 0, weekdays)),
         [](ScheduleRowView& row) { chooseTime(static_cast<TimeConfigurationView*>(row.configurationView()->editor())->timeEdit(), QTime(18, 30)); },
         [](Schedule& s) { s.triggerConfiguration = at(18, 30, weekdays); }, 1},
        {"Saturday ticked", schedule(ScheduleTrigger::time, at(9, 0, weekdays)),
         [](ScheduleRowView& row) { static_cast<TimeConfigurationView*>(row.configurationView()->editor())->dayButton(7)->click(); },
         [](Schedule& s) { s.triggerConfiguration = at(9, 0, {2, 3, 4, 5, 6, 7}); }, 1},
        {"a display ticked", schedule(ScheduleTrigger::monitorConnected, TriggerConfiguration::monitorConnected({})),
         [lg](ScheduleRowView& row) { static_cast<MonitorConfigurationView*>(row.configurationView()->editor())->toggleMonitor(lg); },
         [lg](Schedule& s) { s.triggerConfiguration = TriggerConfiguration::monitorConnected({{lg}}); }, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new store for each row, so every row stores exactly one record and counts only its own
        // signals.
        newScheduleStore();
        ASSERT_TRUE(schedules->addSchedule(r.start));
        auto view = shownView();
        ScheduleRowView* row = view->list()->row(r.start.id);
        ASSERT_TRUE(row);
        // The spy starts after the view is built, so making the cards is never counted as a save.
        QSignalSpy saves(schedules.get(), &ScheduleStore::schedulesChanged);
        r.act(*row);
        settle();
        Schedule expected = r.start;
        r.expect(expected);
        ASSERT_EQ(stored().size(), 1u);
        EXPECT_TRUE(sameRecord(stored().front(), expected));
        // The card's local copy must equal what was stored, so the card's next edit starts from
        // the stored state.
        EXPECT_TRUE(sameRecord(row->localSchedule(), expected));
        EXPECT_EQ(saves.count(), r.saves);
        // The view goes before the next row replaces the store it was built on.
        view.reset();
        settle();
    }
    EXPECT_TRUE(alertTexts().isEmpty());
}

// A time typed into the field is stored, and armed, once: when editing ends, never a time passed on the
// way (typing 0517 goes through 00:00, 05:00 and 05:01).
TEST_F(SchedulesViewTest, ATypedTimeIsStoredOnceWhenEditingEnds)
{
    addPresets({"A"});
    // Where the field's text takes a click that puts the cursor at `position`.
    const auto pointAt = [](QLineEdit* text, int position) {
        for (int x = 0; x < text->width(); ++x)
            if (text->cursorPositionAt(QPoint(x, text->height() / 2)) == position)
                return QPoint(x, text->height() / 2);
        return QPoint(-1, -1);
    };
    // The three ways an edit ends; each must store the time exactly once.
    enum class End { enter, focusLeaves, windowCloses };
    struct Row {
        const char* what;
        int clickAt; // the cursor's place in "09:00" after a click there, -1 for select-all, -2 Tab into the field
        const char* keys;
        End end;
        QTime expected;
    };
    const Row rows[] = {
        {"select-all, 0517, Enter", -1, "0517", End::enter, QTime(5, 17)},
        {"select-all, 0517, focus leaves", -1, "0517", End::focusLeaves, QTime(5, 17)},
        {"select-all, 0517, the window closes", -1, "0517", End::windowCloses, QTime(5, 17)},
        {"select-all, 2359, Enter", -1, "2359", End::enter, QTime(23, 59)},
        {"Tab into the field, 1230, Enter", -2, "1230", End::enter, QTime(12, 30)},
        {"the hour clicked, 05 typed", 1, "05", End::focusLeaves, QTime(5, 0)},
        {"the hour clicked at its start, 17 typed", 0, "17", End::enter, QTime(17, 0)},
        {"the minute clicked, 45 typed", 4, "45", End::focusLeaves, QTime(9, 45)},
        {"the hour clicked, 7 typed and left", 1, "7", End::focusLeaves, QTime(7, 0)},
        {"the hour stepped up twice with the arrow key", 1, "^^", End::focusLeaves, QTime(11, 0)},
    };
    const QString settingsFile = QFileInfo(standard().filePath()).fileName();
    // Counts fsynced paths whose file name is a dot, the settings file's name and another dot, the
    // name a write of the settings file leaves in the fsync record.
    const auto fileWrites = [&] {
        int writes = 0;
        for (const QString& path : fsyncedPaths())
            writes += QFileInfo(path).fileName().startsWith(QLatin1Char('.') + settingsFile + QLatin1Char('.'));
        return writes;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        newScheduleStore();
        const Schedule start = schedule(ScheduleTrigger::time, at(9, 0, weekdays));
        ASSERT_TRUE(schedules->addSchedule(start));
        auto view = shownView();
        auto* before = new QLineEdit(view.get()); // somewhere for the focus to go
        before->show();
        // The window must be active for focus and key clicks to reach the field.
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        ScheduleRowView* row = view->list()->row(start.id);
        ASSERT_TRUE(row);
        QTimeEdit* field = static_cast<TimeConfigurationView*>(row->configurationView()->editor())->timeEdit();
        auto* text = field->findChild<QLineEdit*>();
        ASSERT_TRUE(text);
        ASSERT_EQ(text->text(), QStringLiteral("09:00"));
        if (r.clickAt == -2) {
            // The field stands below the card's first line, after its preset picker.
            row->presetPicker()->setFocus();
            QTest::keyClick(row->presetPicker(), Qt::Key_Tab);
            ASSERT_TRUE(field->hasFocus());
        } else {
            // Select-all rows first click on the hour (cursor position 1) to focus the field, then
            // Ctrl+A selects the whole text.
            const QPoint point = pointAt(text, r.clickAt < 0 ? 1 : r.clickAt);
            ASSERT_GE(point.x(), 0);
            QTest::mouseClick(text, Qt::LeftButton, {}, point);
            settle();
            if (r.clickAt == -1)
                QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        }
        // Spy and fsync record start just before the keys, so only what the typing and the ending
        // store is counted.
        QSignalSpy saves(schedules.get(), &ScheduleStore::schedulesChanged);
        clearFsyncedPaths();
        for (const char* key = r.keys; *key; ++key) {
            if (*key == '^') // the Up key
                QTest::keyClick(field, Qt::Key_Up);
            else
                QTest::keyClicks(field, QString(QLatin1Char(*key)));
            settle();
        }
        // Nothing stored while typing.
        EXPECT_EQ(saves.count(), 0);
        EXPECT_EQ(fileWrites(), 0);
        EXPECT_EQ(stored().front().triggerConfiguration, at(9, 0, weekdays));
        // The field already shows the typed time, "07:00" for a lone 7 typed into the hour; only
        // the stored record waits for the edit to end.
        EXPECT_EQ(text->text(), r.expected.toString(QStringLiteral("HH:mm")));

        switch (r.end) {
        case End::enter:
            QTest::keyClick(field, Qt::Key_Return);
            break;
        case End::focusLeaves:
            before->setFocus();
            break;
        case End::windowCloses:
            view->close();
            break;
        }
        settle();
        EXPECT_EQ(field->time(), r.expected) << text->text().toStdString();
        EXPECT_EQ(saves.count(), 1);
        // One file write per ended edit, however it ended; a write for each value passed on the
        // way, such as 00:00 or 05:00, would push this above 1.
        EXPECT_EQ(fileWrites(), 1) << fsyncedPaths().join(QLatin1Char(' ')).toStdString();
        ASSERT_EQ(stored().size(), 1u);
        Schedule expected = start;
        expected.triggerConfiguration = at(r.expected.hour(), r.expected.minute(), weekdays);
        EXPECT_TRUE(sameRecord(stored().front(), expected));
        // The one schedule is armed once after the edit.
        EXPECT_EQ(schedules->activeTaskCount(), 1u);

        // Leaving the field again stores nothing more.
        field->setFocus();
        before->setFocus();
        settle();
        EXPECT_EQ(saves.count(), 1);
        view.reset();
        settle();
    }
}

// The wheel over a time field that has no focus scrolls the list and changes no time; with the focus it
// turns the time. Escape puts back the stored time, whatever was stepped or typed, and nothing is stored.
TEST_F(SchedulesViewTest, TheWheelScrollsPastAnUnfocusedTimeAndEscapePutsBackTheStoredOne)
{
    // Eight cards are more than fit in 800 by 600, so the list can scroll, which the wheel check
    // needs.
    addPresets({"A"});
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(schedules->addSchedule(schedule(ScheduleTrigger::time, at(6, 23, weekdays))));
    const Schedule first = schedules->schedules().front();
    auto view = shownView();
    auto* elsewhere = new QLineEdit(view.get()); // somewhere for the focus to be
    elsewhere->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    elsewhere->setFocus();
    QScrollBar* bar = view->list()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "more cards than fit";
    ScheduleRowView* row = view->list()->row(first.id);
    ASSERT_TRUE(row);
    QTimeEdit* field = static_cast<TimeConfigurationView*>(row->configurationView()->editor())->timeEdit();
    auto* text = field->findChild<QLineEdit*>();
    ASSERT_TRUE(text);
    QSignalSpy saves(schedules.get(), &ScheduleStore::schedulesChanged);
    // One notch, as the window system delivers it: to the window, at the pointer, for the widget beneath.
    const auto wheelOverField = [&](int notches) {
        // The event goes to the window handle at the field's centre, so Qt's own routing picks the
        // widget under the pointer. The angle delta of 120 is Qt's unit for one wheel notch, and a
        // negative delta scrolls down.
        const QPoint at = field->mapTo(view.get(), field->rect().center());
        QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // As QTest delivers its keys: spontaneous, and past sendEvent, which would make it synthetic again.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        QCoreApplication::instance()->notify(view->windowHandle(), &wheel);
        settle();
    };
    // True while the first stored schedule still holds 6:23 on weekdays.
    const auto stored06_23 = [&] { return stored().front().triggerConfiguration == at(6, 23, weekdays); };

    // Unfocused, the wheel scrolls the list down, and the field neither changes nor takes the
    // focus.
    wheelOverField(-1);
    EXPECT_GT(bar->value(), 0) << "the list scrolled";
    EXPECT_EQ(text->text(), QStringLiteral("06:23"));
    EXPECT_FALSE(field->hasFocus());
    // The focus coming and going afterwards stores nothing either.
    field->setFocus();
    elsewhere->setFocus();
    settle();
    EXPECT_EQ(saves.count(), 0);
    EXPECT_TRUE(stored06_23());

    struct Edit {
        const char* what;
        std::function<void()> edit;
    };
    // Each edit moves the shown time off 06:23, so the Escape that follows has something to put
    // back.
    const Edit edits[] = {
        {"the wheel, focused", [&] {
             const int scrolled = bar->value();
             wheelOverField(1);
             EXPECT_NE(text->text(), QStringLiteral("06:23")) << "a focused field takes the wheel";
             EXPECT_EQ(bar->value(), scrolled);
         }},
        {"the arrow key", [&] {
             QTest::keyClick(field, Qt::Key_Up);
             EXPECT_NE(text->text(), QStringLiteral("06:23"));
         }},
        {"digits typed", [&] {
             QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(field, QStringLiteral("1"));
             EXPECT_NE(text->text(), QStringLiteral("06:23"));
         }},
    };
    // Back to the top, so the first card is in view for the focused edits.
    bar->setValue(0);
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        field->setFocus();
        settle();
        ASSERT_TRUE(field->hasFocus());
        e.edit();
        // Sent straight to the field, so its accepted flag can be read afterwards; an Escape the
        // field ignored would pass on to its parents.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(field, &escape);
        EXPECT_TRUE(escape.isAccepted()) << "taken by the field, which had something to put back";
        EXPECT_EQ(text->text(), QStringLiteral("06:23"));
        EXPECT_EQ(field->time(), QTime(6, 23));
        elsewhere->setFocus();
        settle();
        EXPECT_EQ(saves.count(), 0);
        EXPECT_TRUE(stored06_23());
    }
    // A time typed and kept after all is stored once, and Escape then comes back to it.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("0745"));
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(stored().front().triggerConfiguration, at(7, 45, weekdays));
    // After the store, Escape goes back to 07:45, now the stored time, not the 06:23 the field
    // started from.
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(text->text(), QStringLiteral("07:45"));
}

// Switching off adds a 0.7 opacity effect to the card, which has none while enabled, and drops the
// armed count from 1 to 0.
TEST_F(SchedulesViewTest, ADisabledCardIsDimmedAndArmedWithoutIt)
{
    addPresets({"A"});
    const Schedule s = schedule(ScheduleTrigger::time, at(9, 0, weekdays));
    ASSERT_TRUE(schedules->addSchedule(s));
    auto view = shownView();
    ScheduleRowView* row = view->list()->row(s.id);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->graphicsEffect());
    EXPECT_EQ(schedules->activeTaskCount(), 1u);
    row->enabledSwitch()->click();
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect());
    ASSERT_TRUE(dim);
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.7);
    EXPECT_EQ(schedules->activeTaskCount(), 0u);
}

// Two views on one store: a change stored elsewhere shows in both cards, and a later edit in
// either card builds on the stored record rather than on the card's older copy.
TEST_F(SchedulesViewTest, ACardTakesChangesMadeElsewhereWithoutUndoingThem)
{
    addPresets({"A", "B"});
    const Schedule s = schedule(ScheduleTrigger::time, at(9, 0, weekdays));
    ASSERT_TRUE(schedules->addSchedule(s));
    auto first = shownView();
    auto second = shownView();
    ScheduleRowView* row = first->list()->row(s.id);
    ScheduleRowView* other = second->list()->row(s.id);
    ASSERT_TRUE(row && other);

    // Switched off from the command line, say.
    QSignalSpy saves(schedules.get(), &ScheduleStore::schedulesChanged);
    Schedule off = s;
    off.isEnabled = false;
    // updateSchedule fires schedulesChanged once; the cards taking the record in must not save
    // again, so the count stays at 1.
    ASSERT_TRUE(schedules->updateSchedule(off));
    EXPECT_EQ(saves.count(), 1) << "taking the stored record stores nothing";
    EXPECT_FALSE(row->enabledSwitch()->isChecked());
    EXPECT_FALSE(row->localSchedule().isEnabled);

    // The other window turns it into a sunset schedule at 20:15.
    other->triggerPicker()->choose(indexOf(ScheduleTrigger::sunset));
    chooseTime(static_cast<SunriseSunsetConfigurationView*>(other->configurationView()->editor())->timeView()->timeEdit(), QTime(20, 15));
    settle();
    EXPECT_EQ(row->triggerPicker()->currentIndex(), indexOf(ScheduleTrigger::sunset));
    EXPECT_EQ(row->configurationView()->trigger(), ScheduleTrigger::sunset);

    // The first card's next change keeps all of that.
    row->presetPicker()->choose(1);
    Schedule expected = s;
    expected.isEnabled = false;
    expected.trigger = ScheduleTrigger::sunset;
    expected.triggerConfiguration = at(20, 15, weekdays);
    expected.presetId = QStringLiteral("B");
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_TRUE(sameRecord(stored().front(), expected));
    EXPECT_TRUE(sameRecord(other->localSchedule(), expected));
}

// The name holds a right-to-left override character. Every place the card shows it wraps it with
// ui::isolatedName, so the override cannot reorder the text around it, while the schedule keeps
// the name exactly as stored.
TEST_F(SchedulesViewTest, ACardShowsPresetNamesIsolatedAndStoresThemBare)
{
    // An override in a name must not turn the card's other text around.
    const QString evil = QStringLiteral(u"Evil \u202Eeman");
    addPresets({"A", "Evil \u202Eeman"});
    const Schedule s = schedule(ScheduleTrigger::lock, TriggerConfiguration::of(Case::lock), evil);
    ASSERT_TRUE(schedules->addSchedule(s));
    auto view = shownView();
    ScheduleRowView* row = view->list()->row(s.id);
    ASSERT_TRUE(row);
    ScheduleWidgets::PopUpPicker* picker = row->presetPicker();
    // The menu is opened below the picker as a click would open it, and its entries are read while
    // it is shown; entries[1] is the second preset added.
    picker->menu()->popup(picker->mapToGlobal(QPoint(0, picker->height())));
    settle();
    const QList<QAction*> entries = picker->menu()->actions();
    ASSERT_EQ(entries.size(), 2);
    struct Shown {
        const char* view;
        QString text;
    };
    const Shown cases[] = {
        {"the picker's title", picker->text()},
        {"the picker as drawn", picker->shownTitle()},
        {"the picker's menu entry", entries[1]->text()},
    };
    for (const Shown& c : cases)
        EXPECT_EQ(c.text, ui::isolatedName(evil)) << c.view;
    picker->menu()->hide();
    // Choosing "A" and then the name again makes a save of the name picked from the menu, so the
    // stored id is compared with the bare name.
    picker->choose(0);
    picker->choose(1);
    EXPECT_EQ(row->localSchedule().presetId, evil) << "chosen and stored bare";
    EXPECT_EQ(stored().front().presetId, evil);
}

TEST_F(SchedulesViewTest, CardsFollowARenamedPresetAndLeaveADeletedOne)
{
    addPresets({"A", "Work", "B"});
    const Schedule renamed = schedule(ScheduleTrigger::lock, TriggerConfiguration::of(Case::lock), QStringLiteral("Work"));
    ASSERT_TRUE(schedules->addSchedule(renamed));
    auto view = shownView();
    ScheduleRowView* row = view->list()->row(renamed.id);
    ASSERT_TRUE(row);

    Preset work;
    work.name = QStringLiteral("Work");
    // Renaming the preset a shown card uses rewrites both the card and the stored record and keeps
    // the picker's position (1). The "&" is doubled in the shown text so it draws as a character.
    ASSERT_EQ(PresetStore::shared().renamePreset(work, QStringLiteral("Office & Co")), PresetStoreResult::done);
    EXPECT_EQ(row->localSchedule().presetId, QStringLiteral("Office & Co"));
    EXPECT_EQ(stored().front().presetId, QStringLiteral("Office & Co"));
    EXPECT_EQ(row->presetPicker()->currentIndex(), 1);
    EXPECT_EQ(row->presetPicker()->text(), ui::isolatedName(QStringLiteral("Office && Co"))) << "a name, not a shortcut marker";

    // Deleting the preset of a shown card switches it to the first preset.
    Preset office;
    office.name = QStringLiteral("Office & Co");
    PresetStore::shared().deletePreset(office);
    // The card falls back to the first preset, "A", and stores it at once.
    EXPECT_EQ(row->localSchedule().presetId, QStringLiteral("A"));
    EXPECT_EQ(stored().front().presetId, QStringLiteral("A"));
    EXPECT_TRUE(alertTexts().isEmpty());
}

// 120 schedules build only a handful of cards at a time: fewer than 10 at the top and fewer than
// 25 at the bottom. Deleting preset B then switches only the built cards to A. Records without a
// card keep B in storage, so the number switched equals the number of built cards.
TEST_F(SchedulesViewTest, OnlyCardsInViewAreMadeAndOnlyTheyFollowADeletedPreset)
{
    addPresets({"A", "B"});
    for (int i = 0; i < 120; ++i)
        ASSERT_TRUE(schedules->addSchedule(schedule(ScheduleTrigger::time, at(9, i % 60, weekdays), QStringLiteral("B"))));
    auto view = shownView();
    const size_t built = view->list()->builtRows().size();
    EXPECT_GT(built, 0u);
    EXPECT_LT(built, 10u);
    EXPECT_FALSE(view->list()->row(schedules->schedules().back().id));

    QScrollBar* bar = view->list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle();
    bar->setValue(bar->maximum()); // the cards made may have changed the height
    settle();
    EXPECT_TRUE(view->list()->row(schedules->schedules().back().id));
    EXPECT_LT(view->list()->builtRows().size(), 25u);

    Preset b;
    b.name = QStringLiteral("B");
    PresetStore::shared().deletePreset(b);
    int switched = 0;
    // A record's preset shows whether it had a card: A if it did, B if not.
    for (const Schedule& s : stored()) {
        const bool shown = view->list()->row(s.id) != nullptr;
        EXPECT_EQ(s.presetId, shown ? QStringLiteral("A") : QStringLiteral("B"));
        switched += shown;
    }
    EXPECT_EQ(size_t(switched), view->list()->builtRows().size());
}

// Every failed save raises the same critical alert with a single "Okay" button, and the view keeps
// showing what is stored. The switch stays on, no card appears for the failed add, and the failed
// delete leaves its card, while storage keeps the unchanged record.
TEST_F(SchedulesViewTest, AFailedSaveIsToldNotPassedOverInSilence)
{
    addPresets({"A"});
    const Schedule s = schedule(ScheduleTrigger::lock, TriggerConfiguration::of(Case::lock));
    ASSERT_TRUE(schedules->addSchedule(s));
    auto view = shownView();
    ScheduleRowView* row = view->list()->row(s.id);
    ASSERT_TRUE(row);
    const QString told = QStringLiteral("The schedules could not be saved.");
    {
        // Writes fail only inside this block; leaving it restores them before the checks that read
        // storage.
        WritesFail full;
        row->enabledSwitch()->click();
        EXPECT_EQ(alertTexts(), QStringList{told});
        EXPECT_TRUE(row->enabledSwitch()->isChecked()) << "the card shows what is stored";
        view->addButton()->click();
        EXPECT_EQ(alertTexts(), (QStringList{told, told}));
        row->deleteButton()->click();
        EXPECT_EQ(alertTexts(), (QStringList{told, told, told}));
    }
    settle();
    EXPECT_EQ(view->list()->builtRows().size(), 1u) << "no card for the schedule that was not added";
    ASSERT_EQ(platform::alerts::shownAlerts().front().style, platform::alerts::Style::critical);
    EXPECT_EQ(platform::alerts::shownAlerts().front().buttons, QStringList{QStringLiteral("Okay")});
    // Nothing of it reached the disk.
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_TRUE(sameRecord(stored().front(), s));
}

// Stored display records decide the rows: the connected built-in panel is left out, and both the
// connected and the unconnected stored displays are listed. The chosen key with no record gets a
// ticked row of its own, which goes once unticked. Each row's button has the object name
// "monitor:" plus its key.
TEST_F(SchedulesViewTest, TheChecklistOffersStoredDisplaysAndEveryChosenOne)
{
    addPresets({"A"});
    const QString panel = QStringLiteral("37D8832A-2D66-02CA-B9F7-8F30A301B230");
    const QString dell = QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34");
    const QString away = QStringLiteral("0A0B0C0D-1111-2222-3333-444455556666");
    const QString stray = QStringLiteral("FFFFFFFF-0000-0000-0000-000000000000");
    // The desk's monitor, and one that is not connected now.
    DisplayPreference awayRecord;
    awayRecord.cfuuid = away;
    awayRecord.displayName = QStringLiteral("Studio & Home");
    DisplayPreferencesStore::shared().save(awayRecord);
    DisplayPreference deskRecord;
    deskRecord.cfuuid = dell;
    deskRecord.displayName = QStringLiteral("Desk");
    DisplayPreferencesStore::shared().save(deskRecord);

    const Schedule s = schedule(ScheduleTrigger::monitorConnected, TriggerConfiguration::monitorConnected({{stray}}));
    ASSERT_TRUE(schedules->addSchedule(s));
    auto view = shownView();
    auto* checklist = static_cast<MonitorConfigurationView*>(view->list()->row(s.id)->configurationView()->editor());
    const auto rowFor = [&](const QString& key) -> const ScheduleEditing::ChecklistRow* {
        for (const auto& r : checklist->checklist().rows)
            if (r.key == key)
                return &r;
        return nullptr;
    };
    EXPECT_FALSE(rowFor(panel)) << "the connected built-in panel is left out";
    ASSERT_TRUE(rowFor(dell) && rowFor(away) && rowFor(stray));
    EXPECT_TRUE(rowFor(dell)->connected);
    EXPECT_FALSE(rowFor(away)->connected);
    EXPECT_TRUE(rowFor(stray)->ticked);
    auto* dellButton = checklist->findChild<QToolButton*>(QStringLiteral("monitor:") + dell);
    auto* awayButton = checklist->findChild<QToolButton*>(QStringLiteral("monitor:") + away);
    ASSERT_TRUE(dellButton && awayButton);
    // Names are isolated, a connected display gets " (currently connected)" after its name, and
    // "&" is doubled as in the preset picker.
    EXPECT_EQ(dellButton->text(), ui::isolatedName(QStringLiteral("Desk")) + QStringLiteral(" (currently connected)"));
    EXPECT_EQ(awayButton->text(), ui::isolatedName(QStringLiteral("Studio && Home")));
    EXPECT_FALSE(checklist->checklist().showsAnyDisplayNote);

    // The UUID without a record can be unticked; then the note about any display shows.
    checklist->findChild<QToolButton*>(QStringLiteral("monitor:") + stray)->click();
    settle();
    EXPECT_EQ(stored().front().triggerConfiguration, TriggerConfiguration::monitorConnected({}));
    EXPECT_TRUE(checklist->checklist().showsAnyDisplayNote);
    // Unticked, it is no longer offered.
    EXPECT_FALSE(rowFor(stray));
    // Looked up again, since unticking made the rows anew.
    awayButton = checklist->findChild<QToolButton*>(QStringLiteral("monitor:") + away);
    awayButton->click();
    EXPECT_EQ(stored().front().triggerConfiguration, TriggerConfiguration::monitorConnected({{away}}));
}

// For sunrise and sunset under four location answers, showing a card's editor asks for permission
// and then the place, once. Only a granted answer with a known place writes that day's sun time,
// keeping Sunday and Saturday. Every other answer leaves 9:00 in place and shows the denied note.
TEST_F(SchedulesViewTest, TheSunEditorAsksOnceAndWritesTheDaysSunTime)
{
    addPresets({"A"});
    const platform::location::Coordinate berlin{52.52, 13.405};
    struct Row {
        const char* what;
        QByteArray location;
        bool writes;
    };
    const Row rows[] = {
        {"granted", R"({"authorization": "authorized", "locations": [{"latitude": 52.52, "longitude": 13.405}]})", true},
        {"refused", R"({"grantOnRequest": false, "locations": [{"latitude": 52.52, "longitude": 13.405}]})", false},
        {"failed", R"({"authorization": "authorized", "fails": true, "locations": [{"latitude": 1, "longitude": 2}]})", false},
        {"unknown place", R"({"authorization": "authorized"})", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The machine is kept so its location service's requests can be counted.
        const auto machine = useMachine(machineWithLocation(r.location));
        for (const bool sunrise : {true, false}) {
            newScheduleStore();
            const ScheduleTrigger trigger = sunrise ? ScheduleTrigger::sunrise : ScheduleTrigger::sunset;
            const Schedule s = schedule(trigger, at(9, 0, {1, 7}));
            ASSERT_TRUE(schedules->addSchedule(s));
            // Counted before the view is shown, since the same machine serves both the sunrise and
            // the sunset pass.
            const size_t asked = machine->location().requests().size();
            auto view = shownView();
            auto* editor = static_cast<SunriseSunsetConfigurationView*>(view->list()->row(s.id)->configurationView()->editor());
            EXPECT_TRUE(editor->hasRequestedLocation());
            Schedule expected = s;
            if (r.writes) {
                // The expected time comes from calculateSunTime for the fixture clock's current
                // time and the system zone.
                const auto sun = ScheduleEditing::calculateSunTime(berlin, sunrise, clock.currentDateTime(), QTimeZone::systemTimeZone());
                expected.triggerConfiguration = at(sun.hour, sun.minute, {1, 7});
            }
            EXPECT_TRUE(sameRecord(stored().front(), expected));
            EXPECT_EQ(editor->showsLocationDeniedNote(), !r.writes);
            // Shown again, the same editor asks nothing.
            editor->hide();
            editor->show();
            settle();
            EXPECT_EQ(machine->location().requests().size(), asked + 2); // permission, then the place
            view.reset();
            settle();
        }
    }
}

// A location answer that arrives after a time was set by hand leaves that time alone, because the
// card's time no longer matches the one it showed when it asked.
TEST_F(SchedulesViewTest, ALateLocationLeavesATimeSetByHand)
{
    useMachine(machineWithLocation(R"({"authorization": "authorized", "locations": [{"latitude": 52.52, "longitude": 13.405}]})"));
    addPresets({"A"});
    const Schedule s = schedule(ScheduleTrigger::sunrise, at(9, 0, weekdays));
    ASSERT_TRUE(schedules->addSchedule(s));
    // A bare row, outside any view, so nothing else shows or asks for a location.
    ScheduleRowView row(s, *schedules, PresetStore::shared().loadPresets());
    row.show(); // asks; the answer comes on a later turn of the main loop
    auto* editor = static_cast<SunriseSunsetConfigurationView*>(row.configurationView()->editor());
    ASSERT_TRUE(editor->hasRequestedLocation());
    // The time is set before the pending answer is delivered; settle then lets the answer arrive.
    chooseTime(editor->timeView()->timeEdit(), QTime(6, 10));
    settle();
    EXPECT_EQ(stored().front().triggerConfiguration, at(6, 10, weekdays));
    EXPECT_FALSE(editor->showsLocationDeniedNote());

    // An editor replaced before its answer came writes nothing into the new trigger's configuration.
    row.triggerPicker()->choose(indexOf(ScheduleTrigger::sunset));
    // A request is started on the sunset editor, and that editor is replaced by the lock trigger
    // before settle delivers the answer.
    static_cast<SunriseSunsetConfigurationView*>(row.configurationView()->editor())->requestLocationIfNeeded();
    row.triggerPicker()->choose(indexOf(ScheduleTrigger::lock));
    settle();
    EXPECT_EQ(stored().front().trigger, ScheduleTrigger::lock);
    EXPECT_EQ(stored().front().triggerConfiguration, TriggerConfiguration::of(Case::lock));
}

// Switching to dark and back recolours a window that is already open: its background, the view's
// text, labels coloured by hand (marked by a "tone" property) and the prominent add button, whose
// text must keep at least 4.5:1 contrast against the accent.
TEST_F(SchedulesViewTest, AnOpenWindowAndItsAddButtonFollowASwitchToDarkAndBack)
{
    addPresets({"A"});
    const QPointer<QWidget> open = SchedulesWindowController::openNew()->window();
    ASSERT_TRUE(open);
    auto* add = open->findChild<QPushButton*>(QStringLiteral("AddSchedule"));
    ASSERT_TRUE(add);
    for (const ui::ColorScheme scheme : {ui::ColorScheme::dark, ui::ColorScheme::light}) {
        SCOPED_TRACE(scheme == ui::ColorScheme::dark ? "dark" : "light");
        testing_support::setDarkAppearance(scheme == ui::ColorScheme::dark);
        const ui::Palette colours = ui::palette(scheme);
        EXPECT_EQ(open->palette().color(QPalette::Window), colours.background);
        EXPECT_EQ(open->findChild<SchedulesView*>()->palette().color(QPalette::WindowText), colours.text);
        // Labels given their colours by hand follow too.
        bool sawSecondary = false;
        for (const QLabel* label : open->findChildren<QLabel*>()) {
            if (!label->property("tone").isValid())
                continue;
            const QColor colour = label->palette().color(QPalette::WindowText);
            // Besides the two text colours, labels coloured by hand may use two fixed colours that
            // stay the same in both schemes.
            EXPECT_TRUE(colour == colours.text || colour == colours.secondaryText || colour == QColor(0xff, 0x95, 0x00)
                        || colour == QColor(0xff, 0x3b, 0x30))
                << label->text().toStdString();
            // At least one label must carry the secondary colour, so the loop cannot pass by
            // skipping every label.
            sawSecondary = sawSecondary || colour == colours.secondaryText;
        }
        EXPECT_TRUE(sawSecondary);
        EXPECT_TRUE(ui::isProminent(add));
        EXPECT_EQ(add->palette().color(QPalette::Button), colours.accent);
        EXPECT_GE(ui::contrastRatio(add->palette().color(QPalette::ButtonText), colours.accent), 4.5);
    }
}

// A card's trash symbol stands at 3:1 against the faint circle behind it (it was drawn at 60 % and read
// at 2.5:1 in light).
TEST_F(SchedulesViewTest, TheTrashSymbolStandsOutOfItsCircleInBothSchemes)
{
    addPresets({"A"});
    ASSERT_TRUE(schedules->addSchedule(schedule(ScheduleTrigger::lock, TriggerConfiguration::of(Case::lock), QStringLiteral("A"))));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        testing_support::setDarkAppearance(dark);
        // A view built after each switch, drawn in that scheme.
        auto view = shownView();
        QWidget* trash = view->list()->row(stored().front().id)->deleteButton();
        ASSERT_TRUE(trash);
        const QImage image = view->grab().toImage();
        const QRect area(trash->mapTo(view.get(), QPoint(0, 0)), trash->size());
        // The circle's colour is sampled five pixels in from the button's left edge at mid-height,
        // and the strongest contrast found over the button's area against it must reach 3:1.
        const QColor circle = image.pixelColor(area.left() + 5, area.center().y());
        const double ratio = testing_support::strongestContrast(image, area, circle);
        // The ratio for each scheme is recorded in the test output.
        RecordProperty(dark ? "dark trash symbol" : "light trash symbol", QString::number(ratio, 'f', 2).toStdString());
        EXPECT_GE(ratio, 3.0) << "on " << circle.name().toStdString();
    }
    // Light is put back so later tests start in it.
    testing_support::setDarkAppearance(false);
}

// Each openNew call makes a new window, 800 by 600, at least 700 by 500, centred in its screen's
// available area. A closed window is freed while the other stays open.
TEST_F(SchedulesViewTest, EachRequestOpensAWindowOfItsOwnFreedWhenClosed)
{
    addPresets({"A"});
    QPointer<QWidget> first = SchedulesWindowController::openNew()->window();
    QPointer<QWidget> second = SchedulesWindowController::openNew()->window();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    for (QWidget* w : {first.data(), second.data()}) {
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->size(), QSize(800, 600));
        EXPECT_EQ(w->minimumSize(), QSize(700, 500));
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Lumivo Schedules"));
        EXPECT_TRUE(w->findChild<SchedulesView*>());
        EXPECT_EQ(w->pos(), ui::centredOrigin(w->screen()->availableGeometry(), w->size()));
    }
    first->close();
    // The closed window is freed on this deferred-delete pass, after which its QPointer reads
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    EXPECT_TRUE(second && second->isVisible());
}

namespace {

// Whether `inner` lies wholly within `outer`, both in the coordinates of `outer`'s window.
bool within(const QWidget* inner, const QWidget* outer)
{
    // Both rectangles are mapped into their own window, so widgets with different parents compare
    // in one coordinate system as long as they share a window.
    const QRect in(inner->mapTo(inner->window(), QPoint(0, 0)), inner->size());
    const QRect out(outer->mapTo(outer->window(), QPoint(0, 0)), outer->size());
    return out.contains(in);
}

// Checks every card shown in `view`: it stays within the list's visible width, and so do its controls.
void expectCardsWithinTheView(SchedulesView* view, const char* where)
{
    SCOPED_TRACE(where);
    QWidget* viewport = view->list()->viewport();
    // Only built rows are checked, and those not visible are skipped.
    const std::vector<ScheduleRowView*> rows = view->list()->builtRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_LE(view->list()->widget()->width(), viewport->width()) << "the column is no wider than what shows of it";
    for (ScheduleRowView* row : rows) {
        if (!row->isVisible())
            continue;
        EXPECT_LE(row->width(), viewport->width());
        for (QWidget* control : {static_cast<QWidget*>(row->presetPicker()), static_cast<QWidget*>(row->triggerPicker()),
                                 static_cast<QWidget*>(row->enabledSwitch()), static_cast<QWidget*>(row->deleteButton())}) {
            EXPECT_TRUE(within(control, row)) << control->metaObject()->className();
            // The control's right-most pixel, mapped into the viewport, must fall left of the
            // viewport's width, so nothing is clipped at the right edge.
            const QPoint right = control->mapTo(viewport, QPoint(control->width() - 1, 0));
            EXPECT_LT(right.x(), viewport->width()) << control->metaObject()->className();
        }
    }
}

} // namespace

// A 200-letter preset name (and display name) keeps every card within the window and the settings
// pane: the menu shows the name cut in the middle with the whole name as its tooltip, and the menu's
// entry is cut too. A name with a line break that fits shows whole, the break as a space.
TEST_F(SchedulesViewTest, LongNamesNeverWidenTheCards)
{
    // "Begin " (6) plus 188 m's plus " Finish" (7) gives 201 characters.
    const QString longName = QStringLiteral("Begin ") + QString(188, QLatin1Char('m')) + QStringLiteral(" Finish");
    ASSERT_EQ(longName.size(), 201);
    const QString broken = QStringLiteral("Late\nNight");
    addPresets({"Short"});
    for (const QString& name : {longName, broken}) {
        Preset p;
        p.name = name;
        // Added unchecked, so the over-long and line-broken names reach storage as they are.
        testing_support::appendStoredBefore(p);
    }
    DisplayPreference away;
    away.cfuuid = QStringLiteral("0A0B0C0D-1111-2222-3333-444455556666");
    away.displayName = longName;
    DisplayPreferencesStore::shared().save(away);
    const Schedule named = schedule(ScheduleTrigger::time, at(9, 0, weekdays), longName);
    const Schedule watching = schedule(ScheduleTrigger::monitorConnected, TriggerConfiguration::monitorConnected({{away.cfuuid}}), longName);
    const Schedule lineBreak = schedule(ScheduleTrigger::lock, TriggerConfiguration::of(Case::lock), broken);
    for (const Schedule& s : {named, watching, lineBreak})
        ASSERT_TRUE(schedules->addSchedule(s));

    // The schedules window, at its smallest and at its usual size.
    for (const QSize size : {QSize(700, 500), QSize(800, 600)}) {
        auto* controller = new SchedulesWindowController(*schedules, PresetStore::shared());
        QWidget* window = controller->window();
        window->resize(size);
        window->show();
        settle();
        auto* view = window->findChild<SchedulesView*>();
        ASSERT_TRUE(view);
        // Scrolling to the line-break card, the last added, builds it, so all three cards are
        // measured.
        view->list()->scrollToSchedule(lineBreak.id);
        settle();
        EXPECT_EQ(window->size(), size) << "the window is not pushed wider";
        expectCardsWithinTheView(view, "window");

        ScheduleRowView* row = view->list()->row(named.id);
        ASSERT_TRUE(row);
        ScheduleWidgets::PopUpPicker* picker = row->presetPicker();
        EXPECT_TRUE(picker->isElided());
        // The shown title keeps the name's start and end, cut in the middle; chopped(1) and mid(1)
        // drop the last and first character of each isolated word, so only the outer ends of the
        // title are checked for them.
        EXPECT_TRUE(picker->shownTitle().startsWith(ui::isolatedName(QStringLiteral("Begin")).chopped(1))) << picker->shownTitle().toStdString();
        EXPECT_TRUE(picker->shownTitle().endsWith(ui::isolatedName(QStringLiteral("Finish")).mid(1))) << picker->shownTitle().toStdString();
        EXPECT_EQ(picker->toolTip(), longName);
        // The menu's entries are cut too, each with its whole name as tooltip.
        picker->menu()->popup(picker->mapToGlobal(QPoint(0, picker->height())));
        settle();
        const QList<QAction*> entries = picker->menu()->actions();
        ASSERT_EQ(entries.size(), 3);
        EXPECT_EQ(entries[0]->text(), ui::isolatedName(QStringLiteral("Short")));
        EXPECT_TRUE(entries[1]->text().contains(QStringLiteral("…")));
        EXPECT_EQ(entries[1]->toolTip(), longName);
        EXPECT_EQ(entries[2]->text(), ui::isolatedName(QStringLiteral("Late Night")));
        // The menu stays within 200 pixels of one entry's width, far narrower than the
        // 201-character name would need.
        EXPECT_LE(picker->menu()->width(), ScheduleWidgets::PopUpPicker::menuEntryWidth + 200);
        picker->menu()->hide();

        // The display checklist names the long display cut short.
        auto* checklist = qobject_cast<MonitorConfigurationView*>(view->list()->row(watching.id)->configurationView()->editor());
        ASSERT_TRUE(checklist);
        auto* awayButton = checklist->findChild<ScheduleWidgets::ElidedToolButton*>(QStringLiteral("monitor:") + away.cfuuid);
        ASSERT_TRUE(awayButton);
        EXPECT_TRUE(within(awayButton, view->list()->row(watching.id)));
        EXPECT_NE(awayButton->shownTitle(), longName);
        EXPECT_EQ(awayButton->toolTip(), longName);

        // The name with a line break fits: shown whole, on one line, with nothing to tell.
        ScheduleWidgets::PopUpPicker* late = view->list()->row(lineBreak.id)->presetPicker();
        EXPECT_EQ(late->shownTitle(), ui::isolatedName(QStringLiteral("Late Night")));
        EXPECT_FALSE(late->isElided());
        EXPECT_TRUE(late->toolTip().isEmpty());
        // Same height as the trigger picker, so the line break added no second line.
        EXPECT_EQ(late->height(), row->triggerPicker()->height()) << "one line";
        delete window;
        settle();
    }

    // The settings window's Schedules pane.
    settings::SchedulesSettingsView::contentFactory() = [this] { return new SchedulesView(*schedules, PresetStore::shared()); };
    {
        settings::SettingsWindow window;
        window.show();
        window.sidebar()->select(QStringLiteral("Schedules"));
        settle();
        auto* view = window.findChild<SchedulesView*>();
        ASSERT_TRUE(view);
        // The settings window keeps its fixed size however long the names are.
        EXPECT_EQ(window.size(), QSize(settings::SettingsWindow::width, settings::SettingsWindow::height));
        EXPECT_TRUE(within(view->list(), window.sidebar()->detail()));
        expectCardsWithinTheView(view, "settings pane");
    }
    settings::SchedulesSettingsView::contentFactory() = nullptr;
    settle();
}

// "Add Schedule" with more cards than fit scrolls to the new card and gives its first control the focus.
TEST_F(SchedulesViewTest, AddScheduleBringsTheNewCardIntoViewAndFocusesIt)
{
    addPresets({"A"});
    // Twelve cards at 9:00 to 9:11 overflow the list, so the thirteenth, added by the click,
    // starts below the view.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(schedules->addSchedule(schedule(ScheduleTrigger::time, at(9, i, weekdays))));
    auto view = shownView();
    view->activateWindow();
    QScrollBar* bar = view->list()->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    ASSERT_GT(bar->maximum(), 0) << "more cards than fit";

    view->addButton()->click();
    const QUuid added = schedules->schedules().back().id;
    ScheduleRowView* row = view->list()->row(added);
    ASSERT_TRUE(row) << "its card is made at once";
    const QRect shown(row->mapTo(view->list()->viewport(), QPoint(0, 0)), row->size());
    EXPECT_TRUE(view->list()->viewport()->rect().contains(shown)) << shown.y() << " of " << view->list()->viewport()->height();
    // The new card's trigger picker, its first stop in tab order, takes the focus.
    EXPECT_EQ(view->focusWidget(), row->triggerPicker());
    // It stays in view once everything is laid out.
    settle();
    EXPECT_TRUE(view->list()->viewport()->rect().contains(QRect(row->mapTo(view->list()->viewport(), QPoint(0, 0)), row->size())));
}

// From the keyboard: Tab goes through the window as it reads, card after card (a card's trigger, its
// preset beside it, its editor below, its switch, its trash), and every stop it reaches shows the ring.
TEST_F(SchedulesViewTest, TabGoesThroughTheWindowAsItReads)
{
    addPresets({"A"});
    const QString dell = QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34");
    const Schedule timed = schedule(ScheduleTrigger::time, at(9, 0, weekdays));
    const Schedule plugged = schedule(ScheduleTrigger::monitorConnected, TriggerConfiguration::monitorConnected({{dell}}));
    const Schedule locked = schedule(ScheduleTrigger::lock, TriggerConfiguration::of(Case::lock));
    for (const Schedule& s : {timed, plugged, locked})
        ASSERT_TRUE(schedules->addSchedule(s));
    const QPointer<QWidget> window = SchedulesWindowController::openNew()->window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    settle();
    auto* view = window->findChild<SchedulesView*>();
    // The expected stops, starting from the add button.
    QList<QWidget*> expected{view->addButton()};
    for (const Schedule& s : {timed, plugged, locked}) {
        ScheduleRowView* row = view->list()->row(s.id);
        ASSERT_TRUE(row);
        // The card's first line, the trigger and the preset, then what the trigger asks for below them.
        expected << row->triggerPicker() << row->presetPicker();
        QWidget* editor = row->configurationView()->editor();
        if (auto* time = qobject_cast<TimeConfigurationView*>(editor)) {
            // Tab goes from the hour to the minute first, as in any time field.
            expected << time->timeEdit() << time->timeEdit();
            // Then the seven day buttons, Sunday to Saturday.
            for (int day = 1; day <= 7; ++day)
                expected << time->dayButton(day);
        } else if (qobject_cast<MonitorConfigurationView*>(editor)) {
            const QList<QToolButton*> rows = editor->findChildren<QToolButton*>();
            ASSERT_FALSE(rows.isEmpty());
            QList<QWidget*> top;
            for (QToolButton* b : rows)
                top << b;
            // Display rows are expected top to bottom, the order in which they appear on screen.
            std::sort(top.begin(), top.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
            expected << top;
        }
        expected << row->enabledSwitch() << row->deleteButton();
    }
    view->addButton()->setFocus(Qt::OtherFocusReason);
    const auto nameOf = [](const QWidget* w) {
        return w ? QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName() : QStringLiteral("none");
    };
    // i runs from 1 to the list's size, so the last press must wrap round to the add button at
    // index 0.
    for (int i = 1; i <= expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
        QWidget* want = expected.at(i % expected.size());
        QWidget* focused = QApplication::focusWidget();
        ASSERT_EQ(focused, want) << "stop " << i << ": " << nameOf(focused).toStdString() << " instead of "
                                 << nameOf(want).toStdString();
        EXPECT_TRUE(ui::showsFocusRing(focused)) << nameOf(focused).toStdString();
    }
    // Shift+Tab goes back the same way.
    for (int i = expected.size() - 1; i >= 0; --i) {
        // From the add button, the first Backtab goes to the last card's trash (the final index),
        // and the walk ends back on the add button at index 0.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        settle();
        ASSERT_EQ(QApplication::focusWidget(), expected.at(i)) << "stop " << i << " back: " << nameOf(QApplication::focusWidget()).toStdString();
    }
}

// Space and Enter press a card's controls as a click does; the keys stay on the control they pressed (a
// display's row is made anew when it is ticked) or, after the trash, go to the next card (the one before
// after the last), the ring with them.
TEST_F(SchedulesViewTest, SpaceAndEnterPressEveryControlOfACard)
{
    addPresets({"A"});
    const QString dell = QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34");
    struct Row {
        const char* what;
        Schedule start;
        std::function<QWidget*(ScheduleRowView&)> control;
        Qt::Key key;
        std::function<void(Schedule&)> expect; // applied to the starting record; null for deleted
        bool last = false;                     // the card stands after the other one
    };
    const auto day = [](int d) {
        return [d](ScheduleRowView& row) -> QWidget* {
            return static_cast<TimeConfigurationView*>(row.configurationView()->editor())->dayButton(d);
        };
    };
    const auto monitor = [dell](ScheduleRowView& row) -> QWidget* {
        return row.configurationView()->editor()->findChild<QToolButton*>(QStringLiteral("monitor:") + dell);
    };
    const Row rows[] = {
        {"Space on Saturday", schedule(ScheduleTrigger::time, at(9, 0, weekdays)), day(7), Qt::Key_Space,
         [](Schedule& s) { s.triggerConfiguration = at(9, 0, {2, 3, 4, 5, 6, 7}); }},
        {"Enter on Monday", schedule(ScheduleTrigger::time, at(9, 0, weekdays)), day(2), Qt::Key_Return,
         [](Schedule& s) { s.triggerConfiguration = at(9, 0, {3, 4, 5, 6}); }},
        {"Space on a display's row", schedule(ScheduleTrigger::monitorConnected, TriggerConfiguration::monitorConnected({})),
         monitor, Qt::Key_Space, [dell](Schedule& s) { s.triggerConfiguration = TriggerConfiguration::monitorConnected({{dell}}); }},
        {"Enter on a display's row", schedule(ScheduleTrigger::monitorConnected, TriggerConfiguration::monitorConnected({{dell}})),
         monitor, Qt::Key_Return, [](Schedule& s) { s.triggerConfiguration = TriggerConfiguration::monitorConnected({}); }},
        {"Space on the switch", schedule(ScheduleTrigger::lock, TriggerConfiguration::of(Case::lock)),
         [](ScheduleRowView& row) -> QWidget* { return row.enabledSwitch(); }, Qt::Key_Space, [](Schedule& s) { s.isEnabled = false; }},
        {"Enter on the switch", schedule(ScheduleTrigger::lock, TriggerConfiguration::of(Case::lock), QStringLiteral("A"), false),
         [](ScheduleRowView& row) -> QWidget* { return row.enabledSwitch(); }, Qt::Key_Return, [](Schedule& s) { s.isEnabled = true; }},
        {"Space on the trash", schedule(ScheduleTrigger::lock, TriggerConfiguration::of(Case::lock)),
         [](ScheduleRowView& row) -> QWidget* { return row.deleteButton(); }, Qt::Key_Space, nullptr},
        {"Enter on the trash", schedule(ScheduleTrigger::lock, TriggerConfiguration::of(Case::lock)),
         [](ScheduleRowView& row) -> QWidget* { return row.deleteButton(); }, Qt::Key_Return, nullptr},
        {"Enter on the last card's trash", schedule(ScheduleTrigger::lock, TriggerConfiguration::of(Case::lock)),
         [](ScheduleRowView& row) -> QWidget* { return row.deleteButton(); }, Qt::Key_Return, nullptr, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        newScheduleStore();
        // The other card: after this one, or before it.
        const Schedule next = schedule(ScheduleTrigger::wake, TriggerConfiguration::of(Case::wake));
        // With last set, the tested card is added second, so after its trash the focus goes to the
        // card before it.
        for (const Schedule& s : r.last ? std::vector<Schedule>{next, r.start} : std::vector<Schedule>{r.start, next})
            ASSERT_TRUE(schedules->addSchedule(s));
        auto view = shownView();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        ScheduleRowView* row = view->list()->row(r.start.id);
        ASSERT_TRUE(row);
        QWidget* control = r.control(*row);
        ASSERT_TRUE(control);
        const QString name = control->objectName();
        control->setFocus(Qt::TabFocusReason);
        view->setAttribute(Qt::WA_KeyboardFocusChange); // as Tab leaves it
        QTest::keyClick(control, r.key);
        settle();
        const std::vector<Schedule> records = stored();
        // A null expect means the card was deleted: only the other card's record remains, and its
        // trigger picker holds the focus.
        if (!r.expect) {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records.front().id, next.id);
            EXPECT_EQ(QApplication::focusWidget(), view->list()->row(next.id)->triggerPicker());
        } else {
            Schedule expected = r.start;
            r.expect(expected);
            ASSERT_EQ(records.size(), 2u);
            EXPECT_TRUE(sameRecord(records.at(r.last ? 1 : 0), expected));
            QWidget* focused = QApplication::focusWidget();
            ASSERT_TRUE(focused);
            // A display's button is made anew when ticked, so the focus may sit on a new widget
            // with the same object name.
            EXPECT_TRUE(focused == control || (!name.isEmpty() && focused->objectName() == name)) << focused->objectName().toStdString();
        }
        // Whatever holds the focus afterwards shows the ring, since the view carries the
        // keyboard-focus-change attribute.
        EXPECT_TRUE(ui::showsFocusRing(QApplication::focusWidget()));
        view.reset();
        settle();
    }
    EXPECT_TRUE(alertTexts().isEmpty());
}

// Enter or Space on a picker opens its menu, as a click does.
TEST_F(SchedulesViewTest, EnterAndSpaceOpenAPickerSMenu)
{
    addPresets({"A", "B"});
    const Schedule s = schedule(ScheduleTrigger::lock, TriggerConfiguration::of(Case::lock));
    ASSERT_TRUE(schedules->addSchedule(s));
    auto view = shownView();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    ScheduleRowView* row = view->list()->row(s.id);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        for (ScheduleWidgets::PopUpPicker* picker : {row->triggerPicker(), row->presetPicker()}) {
            SCOPED_TRACE(picker->objectName().toStdString() + (key == Qt::Key_Space ? " Space" : " Enter"));
            picker->setFocus(Qt::TabFocusReason);
            bool opened = false;
            QString highlighted;
            // The menu runs its own loop while open: looked at, then closed, from inside it.
            QTimer::singleShot(0, picker, [&] {
                // Counts as opened only when the menu is shown and has entries.
                opened = picker->menu()->isVisible() && !picker->menu()->actions().isEmpty();
                if (const QAction* active = picker->menu()->activeAction())
                    highlighted = active->text();
                picker->menu()->close();
            });
            QTest::keyClick(picker, key);
            settle();
            EXPECT_TRUE(opened);
            // It opens on the chosen entry, so the arrow keys start from it.
            EXPECT_EQ(highlighted, picker->entries().at(picker->currentIndex()));
        }
    }
}

// Tab reaches every card, also those below the view that are not made yet, and Shift+Tab from the top
// goes to the last card's trash.
TEST_F(SchedulesViewTest, TabReachesCardsNotMadeYet)
{
    addPresets({"A"});
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(schedules->addSchedule(schedule(ScheduleTrigger::lock, TriggerConfiguration::of(Case::lock))));
    QList<QUuid> all;
    for (const Schedule& s : schedules->schedules())
        all << s.id;
    auto view = shownView();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    ASSERT_FALSE(view->list()->row(all.back())) << "more cards than fit";

    view->addButton()->setFocus(Qt::OtherFocusReason);
    // Backtab from the add button wraps to the last card, which has to be built and scrolled into
    // view before it can take the focus.
    QTest::keyClick(view->addButton(), Qt::Key_Backtab, Qt::ShiftModifier);
    settle();
    ScheduleRowView* last = view->list()->row(all.back());
    ASSERT_TRUE(last);
    EXPECT_EQ(QApplication::focusWidget(), last->deleteButton());
    const QRect shown(last->deleteButton()->mapTo(view->list()->viewport(), QPoint(0, 0)), last->deleteButton()->size());
    EXPECT_TRUE(view->list()->viewport()->rect().contains(shown));

    view.reset();
    settle();
    view = shownView();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->addButton()->setFocus(Qt::OtherFocusReason);
    QList<QUuid> reached;
    // Twelve lock cards with four stops each (trigger, preset, switch, trash) make 48 presses,
    // plus one more to wrap back to the add button.
    for (int i = 0; i < 12 * 4 + 1; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
        // Each card whose trigger picker holds the focus records its id, so reached lists the
        // cards in the order Tab entered them.
        for (ScheduleRowView* row : view->list()->builtRows())
            if (row->triggerPicker()->hasFocus())
                reached << row->localSchedule().id;
    }
    EXPECT_EQ(reached, all);
    EXPECT_EQ(QApplication::focusWidget(), view->addButton()) << "round to the top after the last card";

    // In a window that holds the view after a control of its own (the settings window's sidebar), Shift+Tab
    // from that control wraps round to the last card too.
    view.reset();
    settle();
    // A window holding a line edit and then the view, as in the settings window, where a sidebar
    // control comes before the view.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    layout->addWidget(before);
    auto* held = new SchedulesView(*schedules, PresetStore::shared(), &window);
    layout->addWidget(held, 1);
    window.resize(800, 600);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
    ASSERT_FALSE(held->list()->row(all.back()));
    before->setFocus(Qt::OtherFocusReason);
    // Called with false, it steps backwards from the line edit and must wrap to the last card's
    // trash, although that card was not built before.
    ASSERT_TRUE(ui::focusNextInLayoutOrder(&window, false));
    settle();
    ScheduleRowView* lastHeld = held->list()->row(all.back());
    ASSERT_TRUE(lastHeld);
    EXPECT_EQ(QApplication::focusWidget(), lastHeld->deleteButton());
}
