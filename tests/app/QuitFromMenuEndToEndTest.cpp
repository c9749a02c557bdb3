// The real application on a private X server beside a desktop panel's StatusNotifierWatcher, with two
// monitors that take 1.5 s for each DDC/CI transaction and a `set --all` under way: quit from its status
// item's menu, as a tray does, or by a signal, while a setting action waits in its handler for its write and
// 30 callers on connections new to Lumivo ask it things. Every call is answered, by its handler or with
// "Lumivo is quitting.": none is left to learn from Lumivo leaving the bus.
#include "platform/GuiApplication.h"

#include "EndToEndSupport.h"
#include "FakeStatusNotifierWatcher.h"
#include "PrivateXServer.h"
#include "SlowWritesTest.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QUuid>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

using end_to_end::lumivo;
using end_to_end::waitFor;

namespace {

constexpr int callTimeoutMs = 60000;

// The id of the row titled `label` in a menu's layout as dbusmenu gives it: (id, properties, children).
std::optional<int> rowId(const QDBusArgument& node, const QString& label)
{
    int id = 0;
    QVariantMap properties;
    std::optional<int> found;
    node.beginStructure();
    node >> id >> properties;
    if (properties.value(QStringLiteral("label")).toString() == label)
        found = id;
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        if (!found)
            found = rowId(qvariant_cast<QDBusArgument>(child.variant()), label);
    }
    node.endArray();
    node.endStructure();
    return found;
}

QDBusMessage callMenu(const QString& service, const QString& path, const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("com.canonical.dbusmenu"), method);
    call.setArguments(arguments);
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, 10000);
    waitFor([&] { return pending.isFinished(); }, 10000);
    return pending.reply();
}

// Clicks the row titled `label` in the menu the item exports, as a tray host does: it tells the menu it is
// about to show it, reads its layout, and sends the click. False when there is no such row.
bool clickMenuRow(const QString& service, const QString& label)
{
    const QString path = qvariant_cast<QDBusObjectPath>(statusNotifierItemProperty(service, QStringLiteral("Menu"))).path();
    if (path.isEmpty())
        return false;
    callMenu(service, path, QStringLiteral("AboutToShow"), {0});
    const QDBusMessage layout = callMenu(service, path, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (layout.type() != QDBusMessage::ReplyMessage || layout.arguments().size() < 2)
        return false;
    const std::optional<int> id = rowId(qvariant_cast<QDBusArgument>(layout.arguments().at(1)), label);
    if (!id)
        return false;
    QDBusMessage click = QDBusMessage::createMethodCall(service, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
    click.setArguments({*id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    click.setAutoStartService(false);
    return QDBusConnection::sessionBus().send(click);
}

// A connection of its own, new to Lumivo, as another program's.
class Caller {
public:
    Caller() : m_name(QStringLiteral("quit-caller-") + QUuid::createUuid().toString(QUuid::Id128)),
               m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_name)) {}
    ~Caller() { QDBusConnection::disconnectFromBus(m_name); }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    bool connected() const { return m_connection.isConnected(); }
    QDBusPendingCall call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("com.orvel.Lumivo"), path, interface, method);
        message.setAutoStartService(false);
        message.setArguments(arguments);
        return m_connection.asyncCall(message, callTimeoutMs);
    }

private:
    QString m_name;
    QDBusConnection m_connection;
};

struct Ask {
    const char* what;
    QString path;
    QString interface;
    QString method;
    QVariantList arguments;
    QString ownAnswer; // what its handler answers when it serves it, for an error; empty for a reply
};

const std::vector<Ask>& asks()
{
    static const std::vector<Ask> list{
        {"ActivateAction", QStringLiteral("/com/orvel/Lumivo"), QStringLiteral("org.freedesktop.Application"), QStringLiteral("ActivateAction"),
         {QStringLiteral("preset"), QVariantList(), QVariantMap()}, QStringLiteral("Lumivo has no actions.")},
        {"TimeOutTaps", QStringLiteral("/com/orvel/Lumivo/Machine"), QStringLiteral("com.orvel.Lumivo.Machine"), QStringLiteral("TimeOutTaps"),
         {}, {}},
        {"PerformAction GetDisplays", QStringLiteral("/com/orvel/Lumivo"), QStringLiteral("com.orvel.Lumivo.Actions"),
         QStringLiteral("PerformAction"), {QStringLiteral("GetDisplays"), QVariantMap()}, {}},
    };
    return list;
}

struct QuitWay {
    const char* name;
    bool fromMenu;
    friend void PrintTo(const QuitWay& w, std::ostream* os) { *os << w.name; }
};

class QuitWithCallsUnderWayTest : public SlowWritesTest, public ::testing::WithParamInterface<QuitWay> {
protected:
    // On the test's X server, where its tray host is.
    void addEnvironment(QProcessEnvironment& env) const override { env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")); }
    void SetUp() override
    {
        ASSERT_TRUE(watcher.onTheBus());
        SlowWritesTest::SetUp();
    }

    ServedStatusNotifierWatcher watcher;
};

TEST_P(QuitWithCallsUnderWayTest, EveryCallLumivoTookIsAnswered)
{
    ASSERT_TRUE(waitFor([this] { return !watcher.items().isEmpty(); }, 30000)) << "the status item comes to the tray";
    const QString item = watcher.items().front();
    ASSERT_EQ(lumivo({QStringLiteral("list")}).exitCode, 0);
    // Still under way when the quit comes.
    QProcess setAll;
    ASSERT_NO_FATAL_FAILURE(startSetAll(setAll, 30));

    // A setting action answers once its write has landed, behind those of `set --all`. Calls from one
    // connection are served in the order they came: once the second is answered, the first waits in its
    // handler.
    Caller setter;
    ASSERT_TRUE(setter.connected());
    const QDBusPendingCall inHandler = setter.call(
        QStringLiteral("/com/orvel/Lumivo"), QStringLiteral("com.orvel.Lumivo.Actions"), QStringLiteral("PerformAction"),
        {QStringLiteral("SetBrightness"), QVariantMap{{QStringLiteral("brightness"), 40.0}, {QStringLiteral("displays"), QStringList{QString::fromLatin1(dellUuid)}}}});
    const QDBusPendingCall behind = setter.call(QStringLiteral("/com/orvel/Lumivo"), QStringLiteral("com.orvel.Lumivo.Actions"),
                                                QStringLiteral("ListActions"), {});
    ASSERT_TRUE(waitFor([&] { return behind.isFinished(); }, callTimeoutMs));
    ASSERT_FALSE(behind.isError()) << behind.error().message().toStdString();

    std::vector<std::unique_ptr<Caller>> callers;
    for (int i = 0; i < 30; ++i) {
        callers.push_back(std::make_unique<Caller>());
        ASSERT_TRUE(callers.back()->connected());
    }
    if (GetParam().fromMenu)
        ASSERT_TRUE(clickMenuRow(item, QStringLiteral("Quit Lumivo")));
    else
        ::kill(pid_t(app.processId()), SIGTERM);
    // Right behind the quit, back to back.
    std::vector<std::pair<const Ask*, QDBusPendingCall>> calls;
    for (size_t i = 0; i < callers.size(); ++i) {
        const Ask& ask = asks()[i % asks().size()];
        calls.emplace_back(&ask, callers[i]->call(ask.path, ask.interface, ask.method, ask.arguments));
    }

    // Each caller waits far longer than the writes drain: an answer left to Lumivo's leaving comes as that.
    const auto finished = [](const QDBusPendingCall& c) { return c.isFinished(); };
    ASSERT_TRUE(waitFor([&] { return finished(inHandler) && std::all_of(calls.begin(), calls.end(), [&](const auto& c) { return finished(c.second); }); },
                        2 * callTimeoutMs));
    // Answered by Lumivo: its handler's answer, or the quit's.
    int quitting = 0;
    const auto expectAnswered = [&quitting](const QDBusPendingCall& pending, const QString& ownAnswer) {
        const QString message = pending.error().message();
        if (message == QLatin1String("Lumivo is quitting."))
            ++quitting;
        else if (!ownAnswer.isEmpty())
            EXPECT_EQ(message, ownAnswer) << pending.error().name().toStdString();
        else
            EXPECT_FALSE(pending.isError()) << pending.error().name().toStdString() << ": " << message.toStdString();
    };
    {
        SCOPED_TRACE("the setting action");
        expectAnswered(inHandler, {});
    }
    for (const auto& [ask, pending] : calls) {
        SCOPED_TRACE(ask->what);
        expectAnswered(pending, ask->ownAnswer);
    }
    EXPECT_GT(quitting, 0) << "the quit had taken effect";

    // Once the writes are out (or, for a signal, by the guard that ends a quit within 3 s).
    ASSERT_TRUE(waitFor([this] { return app.state() == QProcess::NotRunning; }, callTimeoutMs));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    if (GetParam().fromMenu)
        EXPECT_EQ(app.exitCode(), 0) << app.readAll().toStdString();
    else
        EXPECT_TRUE(app.exitCode() == 0 || app.exitCode() == 128 + SIGTERM) << app.exitCode();
    waitFor([&setAll] { return setAll.state() == QProcess::NotRunning; }, callTimeoutMs);
}

INSTANTIATE_TEST_SUITE_P(Quit, QuitWithCallsUnderWayTest,
                         ::testing::Values(QuitWay{"FromTheMenu", true}, QuitWay{"BySignal", false}),
                         [](const ::testing::TestParamInfo<QuitWay>& info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char** argv)
{
    // A session bus of the program's own, which the watcher, Lumivo, the tool and the callers share.
    return runOnPrivateXServer(argc, argv, "1280x800x24", [] { return RUN_ALL_TESTS(); }, true);
}
