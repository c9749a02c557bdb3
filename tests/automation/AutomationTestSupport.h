#pragma once

// What the automation tests share: running an action to its answer, the usage signals the service
// sent, its error texts, and smart-TV controllers that record what they were asked.

#include "TestSupport.h"

#include "automation/ActionRuntime.h"
#include "automation/LumivoService.h"
#include "core/SmartTVControllers.h"
#include "core/TelemetryStore.h"
#include "platform/sim/SimMachine.h"
#include "platform/sim/SimMonitor.h"
#include "presets/PresetStore.h"
#include "presets/ScheduleStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace automation_testing {

// Runs an action through the runtime and serves the main loop until it answered.
inline ActionOutcome run(ActionRuntime& runtime, const QString& action, const QVariantMap& parameters)
{
    std::optional<ActionOutcome> outcome;
    runtime.perform(action, parameters, [&](ActionOutcome o) { outcome = std::move(o); });
    QElapsedTimer waited;
    waited.start();
    while (!outcome && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(outcome) << action.toStdString() << " never answered";
    return outcome.value_or(ActionOutcome{std::monostate(), QStringLiteral("no answer")});
}

// Runs `ask` on a thread of its own, serving the main loop meanwhile, as the bus's callers do.
inline void askFromAnotherThread(const std::function<void()>& ask)
{
    std::atomic<bool> finished{false};
    std::thread asker([&] {
        ask();
        finished = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (!finished && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    asker.join();
}

inline QStringList ids(const std::vector<ActionEntity>& entities)
{
    QStringList list;
    for (const ActionEntity& e : entities)
        list.append(e.id);
    return list;
}

// The identifiers of an action's entity-list result; empty for any other result.
inline QStringList ids(const ActionValue& value)
{
    if (const auto* entities = std::get_if<std::vector<ActionEntity>>(&value))
        return ids(*entities);
    return {};
}

inline QStringList titles(const std::vector<ActionEntity>& entities)
{
    QStringList list;
    for (const ActionEntity& e : entities)
        list.append(e.title);
    return list;
}

// Appends "source action" to `sent` for every usage signal of a service command, until the sink is
// taken down again (TelemetryStore::shared().setSink(nullptr)).
inline void recordServiceSignals(QStringList& sent)
{
    TelemetryStore::shared().setSink([&sent](const QString& s, const TelemetryStore::Parameters& p) {
        if (s == QLatin1String("lumivo_service_command"))
            sent.append(p.value(QStringLiteral("source")) + QLatin1Char(' ') + p.value(QStringLiteral("action")));
    });
}

// The service's error message for a call, or empty when it succeeded.
template <typename F>
QString errorOf(F&& call)
{
    try {
        call();
    } catch (const LumivoServiceError& error) {
        return error.message();
    }
    return QString();
}

// Where the controllers below log their connection calls, when given one.
struct Calls {
    QStringList log;
};

// Sets that record the keys and inputs they were asked for.
class RecordingSamsung : public SamsungSmartController {
public:
    explicit RecordingSamsung(Calls* calls = nullptr) : m_calls(calls) {}
    void setConnectionInfo(const QString& ip, const QString& token) override
    {
        log(QStringLiteral("samsung info '%1' '%2'").arg(ip, token));
    }
    void connect() override { log(QStringLiteral("samsung connect")); }
    void disconnect() override { log(QStringLiteral("samsung disconnect")); }
    void sendKey(SamsungRemoteKey key) override { keys.append(key); }
    std::optional<QString> notReadyReason() const override { return reason; }
    // A set that takes commands is a paired one.
    bool isConnectedAndAuthorised() const override { return !reason; }
    QList<SamsungRemoteKey> keys;
    std::optional<QString> reason;

private:
    void log(const QString& line)
    {
        if (m_calls)
            m_calls->log.append(line);
    }
    Calls* m_calls;
};

class RecordingLG : public LGSmartController {
public:
    explicit RecordingLG(Calls* calls = nullptr) : m_calls(calls) {}
    void setConnectionInfo(const QString& ip, const QString& key) override { log(QStringLiteral("lg info '%1' '%2'").arg(ip, key)); }
    void connect() override { log(QStringLiteral("lg connect")); }
    void disconnect() override { log(QStringLiteral("lg disconnect")); }
    void setVolume(int) override {}
    void switchInput(int) override {}
    void sendKey(LGRemoteKey key) override { keys.append(key); }
    void selectInputSource(const QString& id) override { inputs.append(id); }
    void setMute(bool) override {}
    bool isMuted() const override { return false; }
    std::optional<bool> supportsDirectVolume() const override { return true; }
    bool isApplyingRemoteVolumeUpdate() const override { return false; }
    std::optional<QString> notReadyReason() const override { return reason; }
    // A set that takes commands is a paired one.
    bool isConnected() const override { return !reason; }
    std::vector<LGReportedInput> reportedInputs() const override { return reported; }
    QList<LGRemoteKey> keys;
    QStringList inputs;
    std::optional<QString> reason;
    std::vector<LGReportedInput> reported;

private:
    void log(const QString& line)
    {
        if (m_calls)
            m_calls->log.append(line);
    }
    Calls* m_calls;
};

// Two monitors of the simulated machine (DELL and LG), two older presets (Evening sets the DELL's
// brightness to 30, Night to 10) and a schedule store of the test's own; the service's usage signals
// are recorded in `sent`.
class PresetStoresTest : public testing_support::OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        machine = testing_support::useMachine(testing_support::fourDisplayMachine("x86_64"));
        recordServiceSignals(sent);
        DisplayStore& s = installStore();
        dell = std::make_shared<Display>(2, QStringLiteral("DELL U2720Q"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50);
        lg = std::make_shared<Display>(3, QStringLiteral("LG HDR 4K"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50);
        s.setConnectedDisplays({dell, lg});
        PresetStore::setSharedForTesting(&presets);
        ASSERT_EQ(presets.addPreset(quick(QStringLiteral("Evening"), 30)), PresetStoreResult::done);
        ASSERT_EQ(presets.addPreset(quick(QStringLiteral("Night"), 10)), PresetStoreResult::done);
        schedules = std::make_unique<ScheduleStore>();
        ScheduleStore::setSharedForTesting(schedules.get());
        sent.clear();
    }
    void TearDown() override
    {
        ScheduleStore::setSharedForTesting(nullptr);
        schedules.reset();
        PresetStore::setSharedForTesting(nullptr);
        TelemetryStore::shared().setSink(nullptr);
        OwnStoreTest::TearDown();
    }
    // A preset of the older kind: one DELL brightness, no per-display states.
    static Preset quick(const QString& name, int brightness)
    {
        Preset p;
        p.name = name;
        p.createdOn = 650000000.5;
        p.data = {{2, QStringLiteral("DELL U2720Q"), DisplayType::external, QStringLiteral("GPU"), brightness, std::nullopt, std::nullopt, 0}};
        p.uuidMap = std::map<uint32_t, QString>{};
        return p;
    }
    // The brightness levels a monitor was sent since the last look.
    QList<int> brightnessSent(uint32_t monitor = 2)
    {
        testing_support::settleWrites(*store);
        QList<int> out;
        for (const auto& t : machine->monitor(monitor)->transactions())
            if (t.direction == platform::sim::SimDirection::write && t.bytes.size() >= 8 && uint8_t(t.bytes[3]) == 0x03
                && uint8_t(t.bytes[4]) == 0x10 && (out.isEmpty() || out.back() != uint8_t(t.bytes[6])))
                out.append(uint8_t(t.bytes[6]));
        machine->monitor(monitor)->clearTransactions();
        return out;
    }

    std::shared_ptr<platform::sim::SimMachine> machine;
    DisplayPtr dell;
    DisplayPtr lg;
    PresetStore presets;
    std::unique_ptr<ScheduleStore> schedules;
    QStringList sent;
};

// The error a command threw, or, with `wait`, what its writes came to once the monitors have taken them
// (the main loop served until then); empty when none. Without `wait` the next command comes at once,
// with the writes still on their way, as a script's next command may.
inline QString outcomeOf(const std::function<CommandOutcomePtr()>& command, bool wait = true)
{
    try {
        const CommandOutcomePtr outcome = command();
        if (!wait)
            return QString();
        EXPECT_TRUE(testing_support::serveUntil([&] { return outcome->isSettled(); }));
        if (const auto failure = outcome->failure())
            return failure->message();
    } catch (const LumivoServiceError& error) {
        return error.message();
    }
    return QString();
}

} // namespace automation_testing
