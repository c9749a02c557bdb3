/*
 * Serves the simulated machine's driving methods on a bus service. Each handler goes through
 * whenAllowed, so its work runs only once the caller is known to run as this process's user. The
 * work then acts on SimMachine::current()'s key events or applications and replies. Three local
 * factories build most handlers: doing for methods with no answer of their own, key for KeyDown
 * and KeyUp, and applicationAnswer for methods that answer a boolean. An argument check replies
 * with InvalidArgs and returns before the machine is touched, so a refused call changes nothing.
 */
#include "platform/sim/SimDriverBus.h"

#include "platform/BusService.h"
#include "platform/sim/SimMachine.h"

#include <unistd.h>

namespace platform::sim {

namespace {

// Key codes and media key types are limited to 0 through 65535, and the refusal text in
// codeInRange states the same bounds, so the two must change together.
constexpr int64_t largestCode = 0xFFFF;
constexpr const char* invalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

// A key code or type in range, else the refusal said.
bool codeInRange(const BusCall& call, const char* what)
{
    // Argument 0 is read as an int, so 70000 fails the upper bound and -1 fails the lower one.
    // Both are answered here with InvalidArgs, so on false the caller must return without replying
    // again.
    const int code = call.argument(0).toInt();
    if (code >= 0 && code <= largestCode)
        return true;
    call.replyError(QString::fromLatin1(invalidArgs), QStringLiteral("The %1 must be 0 to 65535").arg(QLatin1String(what)));
    return false;
}

} // namespace

SimDriverBus::SimDriverBus(QObject* parent) : QObject(parent) {}

void SimDriverBus::whenAllowed(const BusCall& call, std::function<void()> serve)
{
    // The comparison is against getuid(), the real user of this process, so only callers running
    // as that same user get `serve` run.
    serveItsUser(call, uint(::getuid()), QStringLiteral("[Machine]"), this, std::move(serve));
}

void SimDriverBus::serveOn(BusService& service)
{
    const auto argument = [](const char* name, const char* type) { return BusArgument{QString::fromLatin1(name), type}; };
    // A method without an answer of its own: done, then answered.
    const auto doing = [this](std::function<void(const BusCall&)> act) {
        // act runs first and the empty reply follows, so a method built by doing answers only
        // after its effect on the machine is done.
        return [this, act = std::move(act)](const BusCall& call) {
            whenAllowed(call, [call, act] {
                act(call);
                call.reply();
            });
        };
    };
    // One factory serves both KeyDown and KeyUp. `down` picks keyDown or keyUp, and both receive
    // the checked code and the 64-bit flags.
    const auto key = [this](bool down) {
        return [this, down](const BusCall& call) {
            whenAllowed(call, [call, down] {
                // An out-of-range code has already been answered with an error, so return without
                // a second reply.
                if (!codeInRange(call, "key code"))
                    return;
                // The machine is looked up at call time rather than captured, so each call acts on
                // whatever SimMachine::current() is at that moment.
                SimKeyEvents& keys = SimMachine::current().keyEvents();
                const int code = call.argument(0).toInt();
                const quint64 flags = call.argument(1).toULongLong();
                down ? keys.keyDown(code, flags) : keys.keyUp(code, flags);
                call.reply();
            });
        };
    };
    // Takes a SimApplications member that maps a process identifier to a bool and replies with
    // that bool. For example, ActivateApplication(42) answers whatever activate(42) returned.
    const auto applicationAnswer = [this](bool (SimApplications::*act)(int64_t)) {
        return [this, act](const BusCall& call) {
            whenAllowed(call, [call, act] { call.reply({(SimMachine::current().applications().*act)(call.argument(0).toLongLong())}); });
        };
    };
    // The answer lists stay empty for methods answered by a bare reply. Only ActivateApplication
    // and TerminateApplication declare a boolean answer.
    service.addInterface(
        QString::fromLatin1(objectPath),
        {QStringLiteral("com.orvel.Lumivo.Machine"),
         {{QStringLiteral("KeyDown"), {argument("keyCode", "i"), argument("flags", "t")}, {}, key(true)},
          {QStringLiteral("KeyUp"), {argument("keyCode", "i"), argument("flags", "t")}, {}, key(false)},
          {QStringLiteral("MediaKey"),
           {argument("keyType", "i"), argument("pressed", "b"), argument("repeat", "b"), argument("flags", "t")},
           {},
           [this](const BusCall& call) {
               whenAllowed(call, [call] {
                   if (!codeInRange(call, "key type"))
                       return;
                   SimMachine::current().keyEvents().mediaKey(call.argument(0).toInt(), call.argument(1).toBool(), call.argument(2).toBool(),
                                                              call.argument(3).toULongLong());
                   call.reply();
               });
           }},
          {QStringLiteral("TimeOutTaps"), {}, {}, doing([](const BusCall&) { SimMachine::current().keyEvents().timeOutTaps(); })},
          {QStringLiteral("DisableTapsByUserInput"), {}, {},
           doing([](const BusCall&) { SimMachine::current().keyEvents().disableTapsByUserInput(); })},
          {QStringLiteral("SetAccessibilityTrusted"), {argument("trusted", "b")}, {},
           doing([](const BusCall& call) { SimMachine::current().keyEvents().setTrusted(call.argument(0).toBool()); })},
          {QStringLiteral("LaunchApplication"),
           {argument("bundleIdentifier", "s"), argument("processIdentifier", "x")},
           {},
           [this](const BusCall& call) {
               whenAllowed(call, [call] {
                   const QString bundleIdentifier = call.argument(0).toString();
                   const qint64 processIdentifier = call.argument(1).toLongLong();
                   // A process identifier of 0 or less, or a bundle identifier of 256 or more
                   // characters, is refused before anything is launched.
                   if (processIdentifier <= 0 || bundleIdentifier.size() > 255) {
                       call.replyError(
                           QString::fromLatin1(invalidArgs),
                           QStringLiteral("The process identifier must be positive and the bundle identifier at most 255 characters"));
                       return;
                   }
                   workspace::RunningApplication application;
                   application.processIdentifier = processIdentifier;
                   // An empty bundle identifier leaves bundleIdentifier unset, while localizedName
                   // still takes the text, even when it is empty.
                   if (!bundleIdentifier.isEmpty())
                       application.bundleIdentifier = bundleIdentifier;
                   application.localizedName = bundleIdentifier;
                   SimMachine::current().applications().launch(application);
                   call.reply();
               });
           }},
          {QStringLiteral("ActivateApplication"), {argument("processIdentifier", "x")}, {argument("activated", "b")},
           applicationAnswer(&SimApplications::activate)},
          {QStringLiteral("TerminateApplication"), {argument("processIdentifier", "x")}, {argument("terminated", "b")},
           applicationAnswer(&SimApplications::terminate)}}});
}

} // namespace platform::sim
