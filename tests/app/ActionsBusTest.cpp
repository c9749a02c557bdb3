/*
 * Tests the actions interface on the session bus from outside. Each test registers an
 * ApplicationBus under a name unique to the run, attaches an ActionsBus over the fixture's
 * ActionRuntime, and questions it through a separate gdbus process or a raw Qt D-Bus call. The
 * fixture's external display has id 2, which matches machine->monitor(2), so the effect of a
 * performed action can be read from the simulated monitor's vcp(0x10) value. The service runs on
 * this process's own loop, so every call must keep that loop turning while it waits.
 */
#include "TestSupport.h"

#include "app/ApplicationBus.h"
#include "automation/ActionRuntime.h"
#include "automation/ActionsBus.h"
#include "automation/DisplayActions.h"
#include "platform/sim/SimMonitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QProcess>
#include <QUuid>

using namespace testing_support;

namespace {

struct Answer {
    int exitCode = -1;
    QString out;
    QString err;
};

class ActionsBusTest : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        // The base set-up runs first, then the machine, then the store, and only then are the
        // displays added to the installed store.
        OwnStoreTest::SetUp();
        machine = useMachine(fourDisplayMachine("x86_64"));
        installStore();
        const auto make = [](uint32_t id, const char* name, DisplayType type) {
            return std::make_shared<Display>(id, QString::fromLatin1(name), type, QStringLiteral("GPU"), 50, 50, 50);
        };
        // The external display gets id 2, the same number the tests later pass to machine->monitor
        // to read what an action changed.
        dell = make(2, "DELL U2720Q", DisplayType::external);
        store->setConnectedDisplays({make(1, "Built-in Display", DisplayType::internal), dell});
        // Actions must be on the runtime before any ActionsBus built over it lists or performs
        // them.
        registerDisplayActions(runtime);
        // A fresh UUID suffix gives each run its own well-known name, so test processes sharing a
        // session bus do not collide.
        service = QStringLiteral("com.orvel.Lumivo.Test") + QUuid::createUuid().toString(QUuid::Id128);
    }

    // Runs `gdbus call` on the actions' interface in a process of its own, serving this one's loop meanwhile.
    Answer call(const QString& method, const QStringList& arguments)
    {
        QProcess gdbus;
        gdbus.start(QStringLiteral("gdbus"), QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), service,
                                                         QStringLiteral("--object-path"), QStringLiteral("/com/orvel/Lumivo"), QStringLiteral("--method"),
                                                         QStringLiteral("com.orvel.Lumivo.Actions.") + method}
                                                 + arguments);
        // A blocking wait alone would stall, because the service that answers gdbus is served by
        // this loop. It is polled in 10 ms steps instead, with events processed between them.
        while (gdbus.state() != QProcess::NotRunning) {
            gdbus.waitForFinished(10);
            QCoreApplication::processEvents();
        }
        // Output is trimmed so expectations compare against gdbus's printed GVariant text without
        // its trailing newline.
        return {gdbus.exitCode(), QString::fromUtf8(gdbus.readAllStandardOutput()).trimmed(),
                QString::fromUtf8(gdbus.readAllStandardError()).trimmed()};
    }

    std::shared_ptr<platform::sim::SimMachine> machine;
    DisplayPtr dell;
    ActionRuntime runtime;
    QString service;
};

} // namespace

TEST_F(ActionsBusTest, AnotherProcessListsAndPerformsActions)
{
    ApplicationBus bus([](const QStringList&, bool) {}, service);
    // The ActionsBus is attached before registerOnBus and is given the caller's own uid, so
    // requests from this user are served.
    new ActionsBus(bus.service(), runtime, ::getuid(), &bus);
    ASSERT_EQ(bus.registerOnBus(), ApplicationBus::Registration::registered);
    const QString uuid = *dell->displayUUID();

    // gdbus prints replies as GVariant text, so each action is checked by its 'key': <value>
    // entries rather than parsed.
    const Answer actions = call(QStringLiteral("ListActions"), {});
    EXPECT_EQ(actions.exitCode, 0) << actions.err.toStdString();
    EXPECT_TRUE(actions.out.contains(QStringLiteral("'name': <'SetBrightness'>"))) << actions.out.toStdString();
    EXPECT_TRUE(actions.out.contains(QStringLiteral("'migratedFrom': <'SetBrightnessIntent'>")));
    EXPECT_TRUE(actions.out.contains(QStringLiteral("'optionsProvider': <'BrightnessDisplayOptionsProvider'>")));

    const Answer entities = call(QStringLiteral("ListEntities"), {QStringLiteral("DisplayEntity")});
    EXPECT_EQ(entities.exitCode, 0) << entities.err.toStdString();
    EXPECT_TRUE(entities.out.contains(QStringLiteral("'id': <'%1'>").arg(uuid))) << entities.out.toStdString();
    // The options for a parameter depend on the other arguments: the chosen display yields
    // input-source option ids prefixed with that display's UUID.
    const Answer options = call(QStringLiteral("ListOptions"), {QStringLiteral("SetDisplayInputSource"), QStringLiteral("inputSource"),
                                                               QStringLiteral("{'display': <'%1'>}").arg(uuid)});
    EXPECT_TRUE(options.out.contains(QStringLiteral("'id': <'%1|ddc|17'>").arg(uuid))) << options.out.toStdString();

    // 40.9 lands as 40 on the monitor, so the fractional part is dropped rather than rounded to
    // 41, and the reply is an empty a{sv}.
    const Answer set = call(QStringLiteral("PerformAction"),
                            {QStringLiteral("SetBrightness"), QStringLiteral("{'brightness': <40.9>, 'displays': <['%1']>}").arg(uuid)});
    EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
    EXPECT_EQ(set.out, QStringLiteral("(@a{sv} {},)"));
    EXPECT_EQ(machine->monitor(2)->vcp(0x10)->current, 40);

    // 140 is outside 0..100, so the call fails with the actions' own Failed error and the monitor
    // keeps the 40 from the previous call.
    const Answer refused = call(QStringLiteral("PerformAction"),
                                {QStringLiteral("SetBrightness"), QStringLiteral("{'brightness': <140.0>, 'displays': <['%1']>}").arg(uuid)});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.err.contains(
        QStringLiteral("com.orvel.Lumivo.Actions.Error.Failed: Invalid value: brightness must be between 0 and 100, got 140")))
        << refused.err.toStdString();
    EXPECT_EQ(machine->monitor(2)->vcp(0x10)->current, 40);

    // An unknown parameter name is rejected as InvalidArgs, which is a different error from the
    // Failed one given for a bad value.
    const Answer misnamed = call(QStringLiteral("PerformAction"), {QStringLiteral("SetBrightness"), QStringLiteral("{'level': <40.0>}")});
    EXPECT_TRUE(misnamed.err.contains(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs: SetBrightness has no parameter level")))
        << misnamed.err.toStdString();

    // Reads back the 40 set above, returned under 'result' as an int64.
    const Answer details = call(QStringLiteral("PerformAction"), {QStringLiteral("GetDisplayValue"),
                                                                  QStringLiteral("{'display': <'%1'>, 'control': <'brightness'>}").arg(uuid)});
    EXPECT_EQ(details.out, QStringLiteral("({'result': <int64 40>},)")) << details.err.toStdString();
}

// The bus and the ActionsBus both serve getuid()+1 while gdbus runs as getuid(), so every request
// comes from a user they do not serve.
TEST_F(ActionsBusTest, CallersOfAnotherUserAreRefused)
{
    // This bus serves a user other than the one the caller runs as.
    ApplicationBus bus([](const QStringList&, bool) {}, service, ::getuid() + 1);
    new ActionsBus(bus.service(), runtime, ::getuid() + 1, &bus);
    ASSERT_EQ(bus.registerOnBus(), ApplicationBus::Registration::registered);
    // Stdout is captured across both calls so the refusal's log line can be checked afterwards.
    testing::internal::CaptureStdout();
    const Answer set = call(QStringLiteral("PerformAction"),
                            {QStringLiteral("SetBrightness"), QStringLiteral("{'brightness': <10.0>, 'displays': <['%1']>}").arg(*dell->displayUUID())});
    const Answer list = call(QStringLiteral("ListEntities"), {QStringLiteral("DisplayEntity")});
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_NE(set.exitCode, 0);
    EXPECT_TRUE(set.err.contains(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied: Lumivo serves only its own user."))) << set.err.toStdString();
    EXPECT_TRUE(list.err.contains(QStringLiteral("AccessDenied"))) << list.err.toStdString();
    EXPECT_EQ(machine->monitor(2)->vcp(0x10)->current, 50) << "nothing was changed";
    EXPECT_TRUE(out.startsWith(QStringLiteral("[Actions] Refused a request from another user (uid "))) << out.toStdString();
}

// One PerformAction naming a display by an identifier of 17 MB: the refusal that comes back quotes a short
// head of it, not the 17 MB.
TEST_F(ActionsBusTest, ARefusalOfAHugeIdentifierQuotesAShortPartOfIt)
{
    ApplicationBus bus([](const QStringList&, bool) {}, service);
    new ActionsBus(bus.service(), runtime, ::getuid(), &bus);
    ASSERT_EQ(bus.registerOnBus(), ApplicationBus::Registration::registered);
    // 17 << 20 makes the display identifier 17,825,792 characters of 'D'.
    const qsizetype size = 17 << 20;
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/com/orvel/Lumivo"), QStringLiteral("com.orvel.Lumivo.Actions"),
                                                       QStringLiteral("PerformAction"));
    call << QStringLiteral("GetDisplayValue")
         << QVariantMap{{QStringLiteral("display"), QString(size, QLatin1Char('D'))}, {QStringLiteral("control"), QStringLiteral("brightness")}};
    // Served on this process's loop: asked without blocking it.
    QDBusPendingCallWatcher answer(QDBusConnection::sessionBus().asyncCall(call, 120000));
    QElapsedTimer waited;
    waited.start();
    while (!answer.isFinished() && waited.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(answer.isFinished());
    const QDBusMessage reply = answer.reply();
    ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    // The expected quote is the first 200 characters, an ellipsis and the full length, for example
    // 200 'D's then "… (17825792 characters)". The whole message must also stay under 400
    // characters.
    const QString quote = QString(200, QLatin1Char('D')) + QStringLiteral(u"\u2026 (%1 characters)").arg(size);
    EXPECT_TRUE(reply.errorMessage().contains(quote)) << reply.errorMessage().left(400).toStdString();
    EXPECT_LT(reply.errorMessage().size(), 400) << reply.errorMessage().left(400).toStdString();
}
