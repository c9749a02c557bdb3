/*
 * Tests the action runtime and the display actions built on it. The first fixture registers a
 * small entity type, an enumeration and one action of its own, then drives them through `run`,
 * which yields an ActionOutcome whose `error`, `refused` and `result` the tests compare against
 * tables of cases. The second fixture connects four WatchedDisplay objects to a simulated
 * four-monitor machine, records the usage signals the service sends into `sent`, and registers the
 * display actions. Its tests check monitor VCP values after queued writes are drained, which
 * signal went out, and on which thread display values were read. Lookups by display or input
 * identifier are also checked against unplugging, renaming and changes of control mode.
 */
#include "TestSupport.h"
#include "AutomationTestSupport.h"

#include "automation/ActionRuntime.h"
#include "automation/DisplayActions.h"
#include "automation/DisplayEntity.h"
#include "automation/InputSourceEntity.h"
#include "automation/LumivoIntentError.h"
#include "core/DisplayPreferences.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "platform/MainThread.h"
#include "platform/sim/SimMonitor.h"
#include "smarttv/LGMessages.h"
#include "smarttv/LGSmartController.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace testing_support;
using namespace automation_testing;

namespace {

// A display whose UUID the system cannot give.
class DisplayWithoutUUID : public Display {
public:
    using Display::Display;
    // With no UUID, an entity made from this display falls back on its display identifier, giving
    // ids of the form "display-id:9".
    std::optional<QString> displayUUID() const override { return std::nullopt; }
};

// A display whose UUID the test chooses.
class DisplayWithUUID : public Display {
public:
    // Only the id, name and UUID vary; the type is always external with levels of 50. A test can
    // therefore give a new display an old one's identifier but another UUID, or an old UUID under
    // a new identifier.
    DisplayWithUUID(uint32_t id, const QString& name, QString uuid)
        : Display(id, name, DisplayType::external, QStringLiteral("GPU"), 50, 50, 50), m_uuid(std::move(uuid))
    {
    }
    std::optional<QString> displayUUID() const override { return m_uuid; }

private:
    QString m_uuid;
};

// A display that remembers on which threads its values were read.
class WatchedDisplay : public Display {
public:
    using Display::Display;
    // Counts each read by the thread it happened on, then answers with the ordinary brightness.
    // Tests use this to show that store reads made for another thread still run on the main
    // thread.
    int brightness() const override
    {
        (platform::isMainThread() ? readOnMain : readElsewhere)++;
        return Display::brightness();
    }
    // Atomic because reads may come from any thread; mutable because brightness() is const.
    mutable std::atomic<int> readOnMain{0};
    mutable std::atomic<int> readElsewhere{0};
};

} // namespace

// --- the runtime on its own, with an action and an entity type of the test's own ---

class ActionRuntimeTest : public CleanDefaultsTest {
protected:
    // Registers the entity type "Fruit" with exactly two entities, apple and pear, and the
    // enumeration "Size" with cases 1 Small and 2 Large. It also registers the action "Weigh",
    // whose four parameters cover a number, an enumeration, an entity list and optional text.
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        ActionEntityType fruit;
        fruit.name = QStringLiteral("Fruit");
        fruit.displayName = QStringLiteral("Fruit");
        // Each entity's title is its identifier upper-cased, which is why summaries read "PEAR,
        // APPLE" rather than "pear, apple".
        const auto make = [](const QString& id) {
            ActionEntity e;
            e.type = QStringLiteral("Fruit");
            e.id = id;
            e.title = id.toUpper();
            return e;
        };
        // Yields only the known identifiers among those asked for, and notes whether it ran on the
        // main thread. Unknown ones such as "plum" are dropped, so a lookup can find fewer
        // entities than were asked for.
        fruit.entitiesFor = [this, make](const QStringList& wanted) {
            queriedOnMain = platform::isMainThread();
            std::vector<ActionEntity> found;
            for (const QString& id : {QStringLiteral("apple"), QStringLiteral("pear")})
                if (wanted.contains(id))
                    found.push_back(make(id));
            return found;
        };
        // Suggests both fruits and records the thread, so the threading test can tell whether a
        // suggestion query was served on the main thread.
        fruit.suggested = [this, make] {
            queriedOnMain = platform::isMainThread();
            return std::vector<ActionEntity>{make(QStringLiteral("apple")), make(QStringLiteral("pear"))};
        };
        runtime.registerEntityType(fruit);
        // The enumeration's cases are the integers 1 and 2; refusal messages list them as "1, 2".
        runtime.registerEnumType({QStringLiteral("Size"), QStringLiteral("Size"), {{qint64(1), QStringLiteral("Small")}, {qint64(2), QStringLiteral("Large")}}});

        ActionDeclaration weigh;
        weigh.name = QStringLiteral("Weigh");
        weigh.title = QStringLiteral("Weigh Fruit");
        // Each ${name} is filled with that parameter's value. For example, fruits {pear, apple}
        // with defaults gives "Weigh PEAR, APPLE as Small at 1.5".
        weigh.summary = QStringLiteral("Weigh ${fruits} as ${size} at ${factor}");
        // Lets the older name "WeighIntent" find and run this same action.
        weigh.migratedFrom = QStringLiteral("WeighIntent");
        // Builds a required parameter whose title is its name upper-cased; the type name stays
        // empty unless one is given.
        const auto parameter = [](const char* name, ActionParameter::Kind kind, const char* type = "") {
            ActionParameter p;
            p.name = QString::fromLatin1(name);
            p.title = p.name.toUpper();
            p.kind = kind;
            p.typeName = QString::fromLatin1(type);
            return p;
        };
        // A number with default 1.5, used when the caller leaves it out.
        ActionParameter factor = parameter("factor", ActionParameter::Kind::number);
        factor.defaultValue = 1.5;
        ActionParameter size = parameter("size", ActionParameter::Kind::enumeration, "Size");
        // The default is case 1, Small.
        size.defaultValue = qint64(1);
        // An entity list with no default and not optional, so leaving it out gets "Missing
        // parameter: fruits".
        ActionParameter fruits = parameter("fruits", ActionParameter::Kind::entityList, "Fruit");
        ActionParameter note = parameter("note", ActionParameter::Kind::text);
        note.optional = true;
        weigh.parameters = {factor, size, fruits, note};
        weigh.result = ActionDeclaration::ResultKind::text;
        // Records the thread, then throws when note is "throw". Otherwise it answers twice: the
        // first answer is the filled summary, and the second must be ignored by the runtime.
        weigh.perform = [this](const ActionParameters& p, const ActionDeclaration::Completion& done) {
            performedOnMain = platform::isMainThread();
            if (p.text(QStringLiteral("note")) == QStringLiteral("throw"))
                throw LumivoIntentError(LumivoIntentError::Kind::noDisplaySelected);
            done({runtime.summary(*runtime.action(QStringLiteral("Weigh")), p), std::nullopt});
            done({QStringLiteral("answered twice"), std::nullopt});
        };
        runtime.registerAction(weigh);
    }

    ActionRuntime runtime;
    std::atomic<bool> queriedOnMain{false};
    std::atomic<bool> performedOnMain{false};
};

TEST_F(ActionRuntimeTest, ParametersAreCheckedAndDefaultedBeforeTheActionRuns)
{
    // `refused` marks input rejected before the action runs, as opposed to an error the action
    // itself reports. `error` is empty when the run succeeds.
    struct Case {
        const char* what;
        QVariantMap parameters;
        QString result; // the summary the action answers with
        QString error;
        bool refused;
    };
    const QStringList both{QStringLiteral("pear"), QStringLiteral("apple")};
    // "given" overrides both defaults: size 2 becomes Large and factor 3 prints as "3". Text is
    // refused for a number even when it spells one, and size "1" given as text is refused though 1
    // is a valid case. "plum" is refused because the entity lookup does not return it.
    const std::vector<Case> cases{
        {"defaults", {{QStringLiteral("fruits"), both}}, QStringLiteral("Weigh PEAR, APPLE as Small at 1.5"), {}, false},
        {"given", {{QStringLiteral("fruits"), QStringList{QStringLiteral("apple")}}, {QStringLiteral("size"), 2}, {QStringLiteral("factor"), 3}},
         QStringLiteral("Weigh APPLE as Large at 3"), {}, false},
        {"missing", {}, {}, QStringLiteral("Missing parameter: fruits"), true},
        {"unknown parameter", {{QStringLiteral("fruits"), both}, {QStringLiteral("colour"), 1}}, {}, QStringLiteral("Weigh has no parameter colour"), true},
        {"text for a number", {{QStringLiteral("fruits"), both}, {QStringLiteral("factor"), QStringLiteral("2")}}, {}, QStringLiteral("factor must be a number"), true},
        {"no such case", {{QStringLiteral("fruits"), both}, {QStringLiteral("size"), 3}}, {}, QStringLiteral("size must be one of 1, 2"), true},
        {"case as text", {{QStringLiteral("fruits"), both}, {QStringLiteral("size"), QStringLiteral("1")}}, {}, QStringLiteral("size must be one of 1, 2"), true},
        {"no such entity", {{QStringLiteral("fruits"), QStringList{QStringLiteral("plum")}}}, {}, QStringLiteral("No Fruit has the identifier plum"), true},
        {"the action's own error", {{QStringLiteral("fruits"), both}, {QStringLiteral("note"), QStringLiteral("throw")}}, {}, QStringLiteral("Choose at least one display."), false},
    };
    for (const Case& c : cases) {
        // Reset before each case, so the check below reflects only this run.
        performedOnMain = false;
        const ActionOutcome outcome = run(runtime, QStringLiteral("Weigh"), c.parameters);
        EXPECT_EQ(outcome.error.value_or(QString()), c.error) << c.what;
        EXPECT_EQ(outcome.refused, c.refused) << c.what;
        if (c.error.isEmpty()) {
            // The table holds the first answer; if the second done() call replaced it, the text
            // would be "answered twice".
            EXPECT_EQ(std::get<QString>(outcome.result), c.result) << c.what << ": the first answer counts";
        }
        // The action ran, on the main thread, exactly when its parameters were accepted.
        EXPECT_EQ(performedOnMain.load(), !c.refused) << c.what;
    }
    // A name that is neither an action nor an older name is refused before anything runs.
    EXPECT_EQ(run(runtime, QStringLiteral("Peel"), {}).error, QStringLiteral("Unknown action: Peel"));
}

// A refusal quotes only a short head of a long input (an action's name, a parameter's, an identifier),
// with its length.
TEST_F(ActionRuntimeTest, RefusalsQuoteAShortElidedPartOfTheirInput)
{
    // The quote is the first 200 characters, an ellipsis, and the full length, so the
    // 100000-character input appears as 200 Qs followed by "… (100000 characters)".
    const QString input(100000, QLatin1Char('Q'));
    const QString quote = QString(200, QLatin1Char('Q')) + QStringLiteral(u"\u2026 (100000 characters)");
    const QStringList both{QStringLiteral("pear"), QStringLiteral("apple")};
    EXPECT_EQ(run(runtime, input, {}).error.value_or(QString()), QStringLiteral("Unknown action: ") + quote);
    EXPECT_EQ(run(runtime, QStringLiteral("Weigh"), {{QStringLiteral("fruits"), both}, {input, 1}}).error.value_or(QString()),
              QStringLiteral("Weigh has no parameter ") + quote);
    EXPECT_EQ(run(runtime, QStringLiteral("Weigh"), {{QStringLiteral("fruits"), QStringList{input}}}).error.value_or(QString()),
              QStringLiteral("No Fruit has the identifier ") + quote);
    // entities() reports an unknown type by throwing ActionRuntimeError rather than through an
    // outcome, so the message is checked in the catch.
    try {
        runtime.entities(input, {});
        ADD_FAILURE() << "an unknown type is refused";
    } catch (const ActionRuntimeError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Unknown entity type: ") + quote);
    }
}

TEST_F(ActionRuntimeTest, TheOlderIntentNameRunsTheAction)
{
    // Both names resolve to the same declaration pointer, not to a copy.
    EXPECT_EQ(runtime.action(QStringLiteral("WeighIntent")), runtime.action(QStringLiteral("Weigh")));
    const ActionOutcome outcome = run(runtime, QStringLiteral("WeighIntent"), {{QStringLiteral("fruits"), QStringList{QStringLiteral("pear")}}});
    EXPECT_EQ(std::get<QString>(outcome.result), QStringLiteral("Weigh PEAR as Small at 1.5"));
}

TEST_F(ActionRuntimeTest, QueriesAndActionsAskedElsewhereRunOnTheMainThread)
{
    std::vector<ActionEntity> suggested, found, matching;
    std::optional<ActionOutcome> outcome;
    std::atomic<bool> finished{false};
    // Every query and the action are asked from a second thread, while the main thread only pumps
    // events. The fruit callbacks record whether they ran on the main thread.
    std::thread asker([&] {
        suggested = runtime.suggestedEntities(QStringLiteral("Fruit"));
        // Only pear is found; plum is not one of the two fruits.
        found = runtime.entities(QStringLiteral("Fruit"), {QStringLiteral("pear"), QStringLiteral("plum")});
        // Of the titles "APPLE" and "PEAR", only "PEAR" contains "PE".
        matching = runtime.entitiesMatching(QStringLiteral("Fruit"), QStringLiteral("PE"));
        try {
            // The error for an unknown type is thrown on the asking thread, not on the main
            // thread.
            runtime.suggestedEntities(QStringLiteral("Vegetable"));
        } catch (const ActionRuntimeError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Unknown entity type: Vegetable"));
        }
        // The outcome comes through the completion rather than as a return value, so the loop
        // below also waits for it.
        runtime.perform(QStringLiteral("Weigh"), {{QStringLiteral("fruits"), QStringList{QStringLiteral("apple")}}},
                        [&](ActionOutcome o) { outcome = std::move(o); });
        finished = true;
    });
    QElapsedTimer waited;
    waited.start();
    // Pumps events until the asker has finished and the completion has arrived, giving up after 10
    // seconds so that a hang fails the test instead of blocking it.
    while ((!finished || !outcome) && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Joined only after the loop, which has either seen `finished` or waited out the 10 seconds.
    asker.join();
    EXPECT_TRUE(queriedOnMain);
    EXPECT_TRUE(performedOnMain);
    EXPECT_EQ(suggested.size(), 2u);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, QStringLiteral("pear"));
    ASSERT_EQ(matching.size(), 1u) << "without a search of its own, titles are matched";
    EXPECT_EQ(matching[0].id, QStringLiteral("pear"));
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->error);
}

// --- the display actions against the simulated machine ---

class DisplayActionsTest : public OwnStoreTest<DisplayStore> {
protected:
    // Connects displays 1 to 4 (a built-in panel and three externals) to the simulated machine's
    // store, records service signals into `sent`, and registers the display actions. Using
    // WatchedDisplay lets the tests see on which thread values were read.
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        machine = useMachine(fourDisplayMachine("x86_64"));
        installStore();
        recordServiceSignals(sent);
        const auto make = [](uint32_t id, const char* name, DisplayType type) {
            return std::make_shared<WatchedDisplay>(id, QString::fromLatin1(name), type, QStringLiteral("GPU"), 50, 50, 50);
        };
        panel = make(1, "Built-in Display", DisplayType::internal);
        dell = make(2, "DELL U2720Q", DisplayType::external);
        lg = make(3, "LG HDR 4K", DisplayType::external);
        aoc = make(4, "AOC 24B2XH", DisplayType::external);
        store->setConnectedDisplays({panel, dell, lg, aoc});
        registerDisplayActions(runtime);
    }
    void TearDown() override
    {
        // Clears the telemetry sink before the base teardown.
        TelemetryStore::shared().setSink(nullptr);
        OwnStoreTest::TearDown();
    }
    // The monitor's value once the writes queued so far have gone out.
    int vcp(uint32_t display, uint8_t code) const
    {
        store->drainWrites();
        return machine->monitor(display)->vcp(code)->current;
    }
    // True once a display preference record has been written to the standard settings.
    bool preferencesStored()
    {
        return standard().hasStoredObject(SettingsKeys::displayPreferences().name());
    }

    std::shared_ptr<platform::sim::SimMachine> machine;
    std::shared_ptr<WatchedDisplay> panel, dell, lg, aoc;
    ActionRuntime runtime;
    QStringList sent;
};

TEST_F(DisplayActionsTest, SettingLevels)
{
    const QString dellID = *dell->displayUUID();
    const QString lgID = *lg->displayUUID();
    const QString goneID = QStringLiteral("0F0F0F0F-0000-4000-8000-000000000000");
    // NaN and infinities are used to show that the range check rejects them and prints them as
    // "nan", "inf" and "-inf".
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* action;
        QVariantMap parameters;
        QString error;
        std::vector<std::tuple<uint32_t, uint8_t, int>> vcps; // display, code, value afterwards
        QString signal;                                         // the usage signal sent, if any
    };
    // Builds the parameters for a display list and one level named `level`.
    const auto on = [](QStringList displays, const char* level, QVariant value) {
        return QVariantMap{{QStringLiteral("displays"), displays}, {QString::fromLatin1(level), value}};
    };
    // Fractional levels are truncated, not rounded: 62.7 becomes 62, 75.6 becomes 75 and 49.9
    // becomes 49. With no brightness given, the Dell goes to 75. Rejected values leave the earlier
    // value in place, which is why later rows still expect 75. In the missing-UUID row the Dell
    // still takes 40 even though the action reports an error.
    const std::vector<Case> cases{
        {"SetBrightness", on({dellID}, "brightness", 62.7), {}, {{2, 0x10, 62}}, QStringLiteral("app_intent set_brightness")},
        {"SetBrightnessIntent", on({dellID, lgID}, "brightness", 30), {}, {{2, 0x10, 30}, {3, 0x10, 30}}, QStringLiteral("app_intent set_brightness")},
        {"SetBrightness", {{QStringLiteral("displays"), QStringList{dellID}}}, {}, {{2, 0x10, 75}}, QStringLiteral("app_intent set_brightness")},
        {"SetBrightness", on({}, "brightness", 20), QStringLiteral("Choose at least one display."), {{2, 0x10, 75}}, {}},
        {"SetBrightness", on({dellID}, "brightness", nan), QStringLiteral("Invalid value: brightness must be between 0 and 100, got nan"), {{2, 0x10, 75}}, {}},
        {"SetBrightness", on({dellID}, "brightness", 1e300), QStringLiteral("Invalid value: brightness must be between 0 and 100, got 1e+300"), {{2, 0x10, 75}}, {}},
        {"SetBrightness", on({dellID}, "brightness", 100.5), QStringLiteral("Invalid value: brightness must be between 0 and 100, got 100.5"), {{2, 0x10, 75}}, {}},
        {"SetBrightness", on({dellID}, "brightness", -0.5), QStringLiteral("Invalid value: brightness must be between 0 and 100, got -0.5"), {{2, 0x10, 75}}, {}},
        {"SetBrightness", on({*aoc->displayUUID()}, "brightness", 10),
         QStringLiteral("Control not supported: brightness of AOC 24B2XH: the monitor did not accept the change"), {}, {}},
        {"SetContrast", on({dellID, lgID}, "contrast", 75.6), {}, {{2, 0x12, 75}, {3, 0x12, 75}}, QStringLiteral("app_intent set_contrast")},
        {"SetContrastIntent", on({dellID, goneID}, "contrast", 40), QStringLiteral("Display not found: UUID '%1'").arg(goneID), {{2, 0x12, 40}}, {}},
        {"SetContrast", on({dellID}, "contrast", -inf), QStringLiteral("Invalid value: contrast must be between 0 and 100, got -inf"), {{2, 0x12, 40}}, {}},
        {"SetVolume", on({dellID}, "volume", 49.9), {}, {{2, 0x62, 49}}, QStringLiteral("app_intent set_volume")},
        {"SetVolumeIntent", on({lgID}, "volume", 100), {}, {{3, 0x62, 100}}, QStringLiteral("app_intent set_volume")},
        {"SetVolume", on({dellID}, "volume", inf), QStringLiteral("Invalid value: volume must be between 0 and 100, got inf"), {{2, 0x62, 49}}, {}},
        {"SetVolume", on({}, "volume", 10), QStringLiteral("Choose at least one display."), {}, {}},
        // What the panel's mode cannot change is refused with why; the monitor named beside it takes it.
        {"SetVolume", on({*panel->displayUUID(), dellID}, "volume", 20),
         QStringLiteral("Control not supported: volume of Built-in Display: the display cannot change its volume in its control mode, "
                        "Apple Display Protocol"),
         {{2, 0x62, 20}}, {}},
        {"SetUltraBright", on({dellID}, "ultraBright", 1e19), QStringLiteral("Invalid value: XDR brightness must be between 0 and 100, got 1e+19"), {}, {}},
    };
    for (const Case& c : cases) {
        sent.clear();
        const ActionOutcome outcome = run(runtime, QString::fromLatin1(c.action), c.parameters);
        // Labels failures with the action and its brightness parameter, which is empty for actions
        // that take another level.
        const std::string what = std::string(c.action) + " " + c.parameters.value(QStringLiteral("brightness")).toString().toStdString();
        EXPECT_EQ(outcome.error.value_or(QString()), c.error) << what;
        // Every error here, including range checks and an empty display list, comes from the
        // display actions themselves rather than from the runtime's parameter checks, so none of
        // them counts as a refusal.
        EXPECT_FALSE(outcome.refused) << what;
        // A setting action answers with no value.
        EXPECT_TRUE(std::holds_alternative<std::monostate>(outcome.result)) << what;
        for (const auto& [display, code, value] : c.vcps)
            EXPECT_EQ(vcp(display, code), value) << what << " display " << display << " code " << int(code);
        // A usage signal goes out only when the whole action succeeds. The rows where one display
        // fails send none, even when another display took the change.
        EXPECT_EQ(sent, c.signal.isEmpty() ? QStringList() : QStringList{c.signal}) << what;
    }

    // The monitor cannot go above its nominal brightness, so the service's refusal comes back as the action's error.
    sent.clear();
    // 40.9 is within range, but the Dell has no extra brightness, so the service refuses it; XDR
    // brightness stays 0 and no signal is sent.
    const ActionOutcome ultraBright = run(runtime, QStringLiteral("SetUltraBright"), on({dellID}, "ultraBright", 40.9));
    EXPECT_FALSE(ultraBright.succeeded());
    EXPECT_TRUE(ultraBright.error.value_or(QString()).contains(QStringLiteral("this display has no extra brightness")))
        << ultraBright.error.value_or(QString()).toStdString();
    EXPECT_EQ(dell->xdrBrightness(), 0);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(DisplayActionsTest, ListsOfDisplaysAreTakenUpToTheirBound)
{
    const QString dellID = *dell->displayUUID();
    // Repeats the Dell's UUID `count` times, so duplicates count toward the bound.
    const auto contrastOn = [&](qsizetype count) {
        return run(runtime, QStringLiteral("SetContrast"),
                   {{QStringLiteral("displays"), QStringList(count, dellID)}, {QStringLiteral("contrast"), 33}});
    };
    // Exactly the bound is accepted; the expected text below says 64, so it must match
    // ActionRuntime::maxIdentifiers.
    const ActionOutcome atBound = contrastOn(ActionRuntime::maxIdentifiers);
    EXPECT_FALSE(atBound.error) << atBound.error.value_or(QString()).toStdString();
    EXPECT_EQ(vcp(2, 0x12), 33);

    // Over the bound, both one over and far over are refused before anything is sent, and the
    // message reports the count given.
    for (const qsizetype count : {ActionRuntime::maxIdentifiers + 1, qsizetype(100000)}) {
        sent.clear();
        const ActionOutcome outcome = contrastOn(count);
        EXPECT_TRUE(outcome.refused) << count;
        EXPECT_EQ(outcome.error.value_or(QString()),
                  QStringLiteral("displays holds %1 identifiers; at most 64 are taken").arg(count));
        EXPECT_TRUE(sent.isEmpty()) << count;
    }
    // Past the bound, entities() throws; at the bound, the repeated identifier comes back as a
    // single entity.
    EXPECT_THROW(runtime.entities(QString::fromLatin1(DisplayEntity::typeName), QStringList(100000, dellID)), ActionRuntimeError);
    EXPECT_EQ(runtime.entities(QString::fromLatin1(DisplayEntity::typeName), QStringList(ActionRuntime::maxIdentifiers, dellID)).size(), 1u);
}

TEST_F(DisplayActionsTest, Rotating)
{
    const QStringList both{*dell->displayUUID(), *lg->displayUUID()};
    // Rotating two displays takes one service call and one signal.
    EXPECT_TRUE(run(runtime, QStringLiteral("SetRotation"), {{QStringLiteral("displays"), both}, {QStringLiteral("rotation"), 270}}).succeeded());
    EXPECT_EQ(machine->orientation(2), 270);
    EXPECT_EQ(machine->orientation(3), 270);
    EXPECT_EQ(sent, QStringList{QStringLiteral("app_intent set_rotation")}) << "one service call for both";

    // Leaving rotation out applies its default, 0, to the Dell only.
    EXPECT_TRUE(run(runtime, QStringLiteral("SetRotationIntent"), {{QStringLiteral("displays"), QStringList{both[0]}}}).succeeded());
    EXPECT_EQ(machine->orientation(2), 0) << "the default turns it back";

    // 45 is not one of the rotation cases, so the runtime refuses it before the action runs.
    const ActionOutcome odd = run(runtime, QStringLiteral("SetRotation"), {{QStringLiteral("displays"), both}, {QStringLiteral("rotation"), 45}});
    EXPECT_EQ(odd.error, QStringLiteral("rotation must be one of 0, 90, 180, 270"));
    EXPECT_TRUE(odd.refused);
    EXPECT_EQ(run(runtime, QStringLiteral("SetRotation"), {{QStringLiteral("displays"), QStringList()}}).error,
              QStringLiteral("Choose at least one display."));
    // Neither the refusal nor the failed call touched the LG, so it stays at 270.
    EXPECT_EQ(machine->orientation(3), 270);
}

TEST_F(DisplayActionsTest, ListingAndFindingDisplays)
{
    // Renaming the LG makes name searches go by the stored name "Left SCREEN" rather than "LG HDR
    // 4K".
    auto record = *DisplayPreferencesStore::shared().preference(*lg);
    record.displayName = QStringLiteral("Left SCREEN");
    DisplayPreferencesStore::shared().save(record);
    const QString p = *panel->displayUUID(), d = *dell->displayUUID(), l = *lg->displayUUID(), a = *aoc->displayUUID();

    const ActionOutcome all = run(runtime, QStringLiteral("GetDisplays"), {});
    EXPECT_EQ(ids(all.result), (QStringList{p, d, l, a}));
    EXPECT_EQ(sent, QStringList{QStringLiteral("app_intent list_displays")});

    struct Case {
        QVariantMap parameters;
        QStringList found;
    };
    // Matching ignores case: "screen" finds "Left SCREEN" and "u2720" finds the Dell. "LG" finds
    // nothing once the LG is renamed. An empty string or a single space matches all four names,
    // since each contains a space. Filters combine, as in the last row.
    const std::vector<Case> cases{
        {{}, {p, d, l, a}},
        {{{QStringLiteral("nameContains"), QString()}}, {p, d, l, a}},
        {{{QStringLiteral("nameContains"), QStringLiteral("screen")}}, {l}},
        {{{QStringLiteral("nameContains"), QStringLiteral("LG")}}, {}},
        {{{QStringLiteral("nameContains"), QStringLiteral(" ")}}, {p, d, l, a}},
        {{{QStringLiteral("builtIn"), QStringLiteral("no")}}, {d, l, a}},
        {{{QStringLiteral("builtIn"), QStringLiteral("yes")}}, {p}},
        {{{QStringLiteral("supportsVolume"), QStringLiteral("yes")}}, {d, l, a}},
        {{{QStringLiteral("hasSmartControl"), QStringLiteral("yes")}}, {}},
        {{{QStringLiteral("supportsUltraBright"), QStringLiteral("no")}, {QStringLiteral("nameContains"), QStringLiteral("u2720")}}, {d}},
    };
    for (const Case& c : cases) {
        sent.clear();
        const ActionOutcome outcome = run(runtime, QStringLiteral("FindDisplays"), c.parameters);
        EXPECT_EQ(ids(outcome.result), c.found) << QVariant(c.parameters).toString().toStdString();
        EXPECT_EQ(sent, QStringList{QStringLiteral("app_intent find_displays")});
    }
    // "maybe" is not an accepted answer for builtIn, so the runtime refuses the call.
    EXPECT_TRUE(run(runtime, QStringLiteral("FindDisplays"), {{QStringLiteral("builtIn"), QStringLiteral("maybe")}}).refused);
}

TEST_F(DisplayActionsTest, ReadingOneDisplay)
{
    const QVariantMap dellChosen{{QStringLiteral("display"), *dell->displayUUID()}};
    // The entity handed in was taken while the display was driven over DDC; now it is dimmed in software.
    const DisplayEntity snapshot = DisplayEntity::make(*dell);
    EXPECT_EQ(snapshot.controlModeLabel(), QStringLiteral("DDC/CI"));
    auto record = *DisplayPreferencesStore::shared().preference(*dell);
    record.preferredControlMode = DisplayType::software;
    DisplayPreferencesStore::shared().save(record);
    // Sets brightness 61, contrast 52, volume 43 and ultra-bright 7, the values the details text
    // and the loop below expect.
    dell->setInitialValues(61, 52, 43, 7);

    const ActionOutcome details = run(runtime, QStringLiteral("GetDisplayDetails"), dellChosen);
    EXPECT_EQ(std::get<QString>(details.result),
              QStringLiteral("Display: DELL U2720Q\nBrightness: 61\nContrast: 52\nVolume: 43\nUltraBright: 7\nInput: Unknown\nControl: Software"));
    // Input code 17 is named "HDMI 1" in the details.
    dell->inputSource = 17;
    EXPECT_TRUE(std::get<QString>(run(runtime, QStringLiteral("GetDisplayDetails"), dellChosen).result).contains(QStringLiteral("\nInput: HDMI 1\n")));

    struct Case {
        const char* control;
        qint64 value;
    };
    for (const Case& c : std::vector<Case>{{"brightness", 61}, {"contrast", 52}, {"volume", 43}, {"ultraBright", 7}}) {
        QVariantMap parameters = dellChosen;
        parameters.insert(QStringLiteral("control"), QString::fromLatin1(c.control));
        EXPECT_EQ(std::get<qint64>(run(runtime, QStringLiteral("GetDisplayValue"), parameters).result), c.value) << c.control;
    }
    // Details and value reads each send their own signal; the first and last show both kinds went
    // out.
    EXPECT_EQ(sent.first(), QStringLiteral("app_intent get_display_details"));
    EXPECT_EQ(sent.last(), QStringLiteral("app_intent get_display_value"));

    sent.clear();
    const QString gone = QStringLiteral("0F0F0F0F-0000-4000-8000-000000000000");
    EXPECT_EQ(run(runtime, QStringLiteral("GetDisplayDetails"), {{QStringLiteral("display"), gone}}).error,
              QStringLiteral("Display not found: UUID '%1'").arg(gone));
    // An identifier of the form "display-id:9" is looked up by display ID, and the error quotes
    // the number.
    EXPECT_EQ(run(runtime, QStringLiteral("GetDisplayValue"), {{QStringLiteral("display"), QStringLiteral("display-id:9")}, {QStringLiteral("control"), QStringLiteral("volume")}}).error,
              QStringLiteral("Display not found: display ID '9'"));
    EXPECT_TRUE(sent.isEmpty()) << "a failed lookup sends nothing";
}

TEST_F(DisplayActionsTest, InputSources)
{
    const QString d = *dell->displayUUID(), l = *lg->displayUUID();
    // Lists a display's input entities as "kind|code=name", dropping the display identifier before
    // the first '|'.
    const auto inputs = [&](const std::shared_ptr<WatchedDisplay>& display) {
        QStringList list;
        for (const InputSourceEntity& e : InputSourceEntity::inputSources(DisplayEntity::make(*display)))
            list.append(e.id.mid(e.id.indexOf(QLatin1Char('|')) + 1) + QLatin1Char('=') + e.name);
        return list;
    };
    const QStringList dellInputs = inputs(dell);
    EXPECT_EQ(dellInputs.size(), 9);
    // The Dell offers 9 DDC inputs, starting with code 15, DisplayPort 1.
    EXPECT_EQ(dellInputs.first(), QStringLiteral("ddc|15=DisplayPort 1"));
    const QStringList lgInputs = inputs(lg);
    EXPECT_EQ(lgInputs.size(), 21) << "an LG monitor adds its own inputs";
    EXPECT_TRUE(lgInputs.last().startsWith(QStringLiteral("ddc|225=LG Monitor Specific: "))) << lgInputs.last().toStdString();

    // In Samsung smart mode, the AOC offers the six Samsung input names in place of DDC codes.
    auto record = *DisplayPreferencesStore::shared().preference(*aoc);
    record.preferredControlMode = DisplayType::samsungSmart;
    DisplayPreferencesStore::shared().save(record);
    EXPECT_EQ(inputs(aoc), (QStringList{QStringLiteral("samsung|hdmi=HDMI"), QStringLiteral("samsung|hdmi2=HDMI 1"),
                                        QStringLiteral("samsung|hdmi3=HDMI 2"), QStringLiteral("samsung|hdmi4=HDMI 3"),
                                        QStringLiteral("samsung|hdmi5=HDMI 4"), QStringLiteral("samsung|allsources=All Inputs")}));

    // What the input picker offers follows the display chosen in the same action.
    EXPECT_TRUE(runtime.options(QStringLiteral("SetDisplayInputSource"), QStringLiteral("inputSource"), {}).empty());
    EXPECT_EQ(runtime.options(QStringLiteral("SetDisplayInputSource"), QStringLiteral("inputSource"), {{QStringLiteral("display"), l}}).size(), 21u);
    const auto offered = runtime.options(QStringLiteral("SetDisplayInputSource"), QStringLiteral("display"), {});
    // Only the three external displays are offered for switching.
    EXPECT_EQ(offered.size(), 3u) << "the built-in panel without a reported input cannot switch";

    struct Case {
        QString display;
        QString input;
        QString error;
        QString signal;
    };
    const QString aocID = *aoc->displayUUID();
    // The table is built before the LG is renamed to "Left Screen" below but run after, so the
    // mismatched-input error names "Left Screen". An input belonging to another display is
    // rejected, as are an unknown code, an unknown kind, a Samsung input without Samsung control
    // and an LG input on a non-LG display. None of these sends a signal.
    const std::vector<Case> cases{
        {d, d + QStringLiteral("|ddc|17"), {}, QStringLiteral("app_intent set_input_source")},
        {l, l + QStringLiteral("|ddc|144"), {}, QStringLiteral("app_intent set_input_source")},
        {l, d + QStringLiteral("|ddc|18"), QStringLiteral("Choose an input source for Left Screen."), {}},
        {d, d + QStringLiteral("|ddc|99"), QStringLiteral("Invalid value: ") + LumivoService::unknownInputSourceMessage(QStringLiteral("99")), {}},
        {d, d + QStringLiteral("|usb|1"), QStringLiteral("Choose an input source."), {}},
        {aocID, aocID + QStringLiteral("|samsung|hdmi2"), QStringLiteral("Samsung Smart control not available for: AOC 24B2XH"), {}},
        {d, d + QStringLiteral("|lg|HDMI_2"), QStringLiteral("Invalid value: LG Smart control is not available for DELL U2720Q."), {}},
    };
    auto lgRecord = *DisplayPreferencesStore::shared().preference(*lg);
    lgRecord.displayName = QStringLiteral("Left Screen");
    DisplayPreferencesStore::shared().save(lgRecord);
    for (const Case& c : cases) {
        sent.clear();
        const ActionOutcome outcome = run(runtime, QStringLiteral("SetDisplayInputSource"),
                                          {{QStringLiteral("display"), c.display}, {QStringLiteral("inputSource"), c.input}});
        EXPECT_EQ(outcome.error.value_or(QString()), c.error) << c.input.toStdString();
        EXPECT_EQ(sent, c.signal.isEmpty() ? QStringList() : QStringList{c.signal}) << c.input.toStdString();
    }
    EXPECT_EQ(vcp(2, 0x60), 17);
    // The LG's input goes to the simulated monitor's alternate input code, not to 0x60 as the
    // Dell's does.
    EXPECT_EQ(vcp(3, platform::sim::SimMonitor::alternateInputCode), 144);

    // A display whose control mode cannot switch inputs says so, as the command line does.
    auto dellRecord = *DisplayPreferencesStore::shared().preference(*dell);
    // Software control cannot switch inputs; the refusal names the mode and sends nothing, and the
    // Dell keeps code 17.
    dellRecord.preferredControlMode = DisplayType::software;
    DisplayPreferencesStore::shared().save(dellRecord);
    sent.clear();
    const ActionOutcome refused = run(runtime, QStringLiteral("SetDisplayInputSource"),
                                      {{QStringLiteral("display"), d}, {QStringLiteral("inputSource"), d + QStringLiteral("|ddc|18")}});
    EXPECT_EQ(refused.error.value_or(QString()),
              QStringLiteral("Control not supported: input source of DELL U2720Q: the display cannot switch inputs in its control mode, "
                             "Software Control"));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(vcp(2, 0x60), 17) << "the monitor keeps its input";
}

TEST_F(DisplayActionsTest, EntityQueriesReadWithoutWriting)
{
    const QString p = *panel->displayUUID(), d = *dell->displayUUID(), l = *lg->displayUUID();
    // The test starts with no preference record, so the final check can show that the queries
    // wrote none.
    ASSERT_FALSE(preferencesStored());

    std::vector<ActionEntity> found, suggested, inputs;
    askFromAnotherThread([&] {
        // An unknown identifier is dropped and a repeated one appears once; results follow
        // connected order, so the panel comes before the LG though it was asked second.
        found = runtime.entities(QStringLiteral("DisplayEntity"), {l, QStringLiteral("nobody"), p, l});
        suggested = runtime.suggestedEntities(QStringLiteral("DisplayEntity"));
        inputs = runtime.entities(QStringLiteral("InputSourceEntity"), {d + QStringLiteral("|ddc|17")});
    });
    QStringList foundIDs;
    for (const ActionEntity& e : found)
        foundIDs.append(e.id);
    EXPECT_EQ(foundIDs, (QStringList{p, l})) << "connected order, each once";
    EXPECT_EQ(suggested.size(), 4u);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].title, QStringLiteral("HDMI 1"));
    EXPECT_GT(dell->readOnMain.load(), 0);
    // Though asked from another thread, every store read happened on the main thread.
    EXPECT_EQ(dell->readElsewhere.load(), 0) << "the store is read on the main thread only";
    EXPECT_FALSE(preferencesStored()) << "listing displays stores no preference record";

    const DisplayEntity& entity = DisplayEntity::from(suggested[0]);
    EXPECT_EQ(entity.displayName, QStringLiteral("Built-in Display"));
    EXPECT_TRUE(entity.supportsBrightness);
    EXPECT_FALSE(entity.supportsVolume);
    EXPECT_FALSE(entity.supportsInputSource);
    // The built-in panel has brightness but neither volume nor an input source, and its subtitle
    // is "Internal"; the Dell does offer input sources.
    EXPECT_EQ(suggested[0].subtitle, QStringLiteral("Internal"));
    EXPECT_TRUE(DisplayEntity::from(suggested[1]).supportsInputSource);
}

TEST_F(DisplayActionsTest, AnEntityWithAUUIDIsFoundByItsUUIDOnly)
{
    // The LG monitor was unplugged; the system gave its old display identifier to another display since.
    const DisplayEntity saved = DisplayEntity::make(*lg);
    // The projector takes display identifier 3, the LG's old one, but with another UUID, so the
    // saved entity must not resolve to it.
    auto reused = std::make_shared<DisplayWithUUID>(3, QStringLiteral("Projector"), QStringLiteral("7A0B1C2D-0000-4000-8000-000000000003"));
    store->setConnectedDisplays({panel, dell, reused});
    EXPECT_THROW(saved.resolveDisplay(), LumivoServiceError);
    // With no display to resolve to, the saved entity offers no input sources.
    EXPECT_TRUE(InputSourceEntity::inputSources(saved).empty());

    // Back under another display identifier, it is found again by its UUID.
    auto again = std::make_shared<DisplayWithUUID>(7, QStringLiteral("LG HDR 4K"), saved.uuid);
    store->setConnectedDisplays({panel, dell, reused, again});
    EXPECT_EQ(saved.resolveDisplay().get(), again.get());

    // A display without a UUID goes by its display identifier.
    auto plain = std::make_shared<DisplayWithoutUUID>(9, QStringLiteral("Plain"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50);
    store->setConnectedDisplays({plain});
    const DisplayEntity e = DisplayEntity::make(*plain);
    // Without a UUID, the entity's identifier is "display-id:" plus the display number, and input
    // identifiers carry that same prefix.
    EXPECT_EQ(e.id, QStringLiteral("display-id:9"));
    EXPECT_TRUE(e.uuid.isEmpty());
    EXPECT_EQ(e.resolveDisplay().get(), plain.get());
    const auto inputs = InputSourceEntity::inputSources(e);
    ASSERT_FALSE(inputs.empty());
    EXPECT_EQ(inputs[0].id, QStringLiteral("display-id:9|ddc|15"));
    EXPECT_TRUE(inputs[0].belongs(e));
}

TEST_F(DisplayActionsTest, AnLGSetOffersTheInputsItReported)
{
    const QString l = *lg->displayUUID();
    // Lists the LG's offered inputs as "kind|code=title", dropping the LG's UUID and the '|' after
    // it.
    const auto offered = [&] {
        QStringList list;
        for (const ActionEntity& e : runtime.options(QStringLiteral("SetDisplayInputSource"), QStringLiteral("inputSource"),
                                                     {{QStringLiteral("display"), l}}))
            list.append(e.id.mid(l.size() + 1) + QLatin1Char('=') + e.title);
        return list;
    };
    const auto driveAs = [&](DisplayType mode) {
        auto record = *DisplayPreferencesStore::shared().preference(*lg);
        record.preferredControlMode = mode;
        DisplayPreferencesStore::shared().save(record);
    };
    // In LG smart mode without a set controller, or with a set that has reported nothing, the
    // monitor's 21 DDC/CI inputs are offered.
    driveAs(DisplayType::lgSmart);
    EXPECT_EQ(offered().size(), 21u) << "without a set, the monitor's DDC/CI inputs";
    auto set = std::make_shared<RecordingLG>();
    lg->setLgController(set);
    EXPECT_EQ(offered().size(), 21u) << "until the set has reported its inputs";

    set->reported = {{QStringLiteral("HDMI_1"), QStringLiteral("Console"), true}, {QStringLiteral("HDMI_2"), QStringLiteral("PC"), false}};
    // Once the set has reported inputs, only those are offered, and a disconnected one gets "
    // (Disconnected)" after its label. Switching back to DDC/CI control offers the 21 DDC inputs
    // again.
    EXPECT_EQ(offered(), (QStringList{QStringLiteral("lg|HDMI_1=Console"), QStringLiteral("lg|HDMI_2=PC (Disconnected)")}));
    driveAs(DisplayType::external);
    EXPECT_EQ(offered().size(), 21u) << "driven over DDC/CI, the set's own list is not offered";
    driveAs(DisplayType::lgSmart);

    sent.clear();
    const ActionOutcome outcome = run(runtime, QStringLiteral("SetDisplayInputSource"),
                                      {{QStringLiteral("display"), l}, {QStringLiteral("inputSource"), l + QStringLiteral("|lg|HDMI_2")}});
    EXPECT_EQ(outcome.error.value_or(QString()), QString());
    // The chosen LG input goes to the set controller rather than to the monitor.
    EXPECT_EQ(set->inputs, QStringList{QStringLiteral("HDMI_2")});
    EXPECT_EQ(sent, QStringList{QStringLiteral("app_intent set_input_source")});
    // In LG smart mode, a DDC identifier for the LG is not found, while a reported LG input is.
    EXPECT_EQ(ids(runtime.entities(QStringLiteral("InputSourceEntity"), {l + QStringLiteral("|lg|HDMI_1"), l + QStringLiteral("|ddc|17")})),
              QStringList{l + QStringLiteral("|lg|HDMI_1")});

    // What the smart-TV controller heard from the set is what is offered.
    auto real = std::make_shared<smarttv::LGSmartController>(lg.get());
    smarttv::LGReply reply;
    // The second device has no label, so its identifier serves as its title: "HDMI_4
    // (Disconnected)".
    reply.payload = QJsonDocument::fromJson(R"({"devices":[
        {"id":"HDMI_3","label":"Blu-ray","connected":true},
        {"id":"HDMI_4","connected":false}]})").object();
    real->applyResponse(reply);
    lg->setLgController(real);
    EXPECT_EQ(offered(), (QStringList{QStringLiteral("lg|HDMI_3=Blu-ray"), QStringLiteral("lg|HDMI_4=HDMI_4 (Disconnected)")}));
    // The controller was made from a pointer to the LG display and is detached before the test
    // ends.
    lg->setLgController(nullptr);
}
