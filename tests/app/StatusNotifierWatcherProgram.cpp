// A StatusNotifierWatcher without a host in a program of its own, served as a desktop panel serves it: one
// call at a time, in turn. Usage: status_notifier_watcher [--answer-after MS]
// With MS, every answer comes MS after the call was taken up (a panel under load); SIGUSR1 makes it
// answer at once from then on, the call under way too. Tests stop it (SIGSTOP) as a panel hangs, when it
// keeps its name and answers nothing, and let it go on. Says "ready" once it owns the name, and then
// "answered <member>" (with the property's name for Get) after each answer.
#include <dbus/dbus.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>

namespace {

const char* const watcherName = "org.kde.StatusNotifierWatcher";
const char* const watcherPath = "/StatusNotifierWatcher";
const char* const propertiesInterface = "org.freedesktop.DBus.Properties";

// The standard Properties interface goes unlisted, as it may: Qt 6.4 builds no method for its a{sv}
// arguments without an annotation of its own, and leaks what it began.
const char* const introspection = R"(<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <property name="HostQuestions" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg name="service" type="s" direction="out"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg name="service" type="s" direction="out"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg type="s" direction="out"/></method>
  </interface>
</node>
)";

volatile std::sig_atomic_t g_prompt = 0;

void answerPromptly(int)
{
    g_prompt = 1;
}

struct Watcher {
    bool host = false;
    // How often it was asked whether a host is registered: what a test reads of it (HostQuestions).
    dbus_int32_t hostQuestions = 0;
    std::vector<std::string> items;
};

void appendVariant(DBusMessageIter* into, const Watcher& watcher, const std::string& property)
{
    DBusMessageIter variant;
    if (property == "IsStatusNotifierHostRegistered") {
        const dbus_bool_t host = watcher.host;
        dbus_message_iter_open_container(into, DBUS_TYPE_VARIANT, "b", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &host);
    } else if (property == "RegisteredStatusNotifierItems") {
        dbus_message_iter_open_container(into, DBUS_TYPE_VARIANT, "as", &variant);
        DBusMessageIter array;
        dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &array);
        for (const std::string& item : watcher.items) {
            const char* text = item.c_str();
            dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &text);
        }
        dbus_message_iter_close_container(&variant, &array);
    } else {
        const dbus_int32_t number = property == "HostQuestions" ? watcher.hostQuestions : 0;
        dbus_message_iter_open_container(into, DBUS_TYPE_VARIANT, "i", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &number);
    }
    dbus_message_iter_close_container(into, &variant);
}

bool knownProperty(const std::string& property)
{
    return property == "IsStatusNotifierHostRegistered" || property == "RegisteredStatusNotifierItems"
        || property == "ProtocolVersion" || property == "HostQuestions";
}

void emitSignal(DBusConnection* bus, const char* name, const char* argument)
{
    DBusMessage* signal = dbus_message_new_signal(watcherPath, watcherName, name);
    if (argument)
        dbus_message_append_args(signal, DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID);
    dbus_connection_send(bus, signal, nullptr);
    dbus_message_unref(signal);
}

// The call's arguments up to the first that is no text.
std::vector<std::string> leadingTexts(DBusMessage* call)
{
    std::vector<std::string> texts;
    DBusMessageIter args;
    if (!dbus_message_iter_init(call, &args))
        return texts;
    do {
        if (dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_STRING)
            break;
        const char* text = nullptr;
        dbus_message_iter_get_basic(&args, &text);
        texts.emplace_back(text);
    } while (dbus_message_iter_next(&args));
    return texts;
}

// The answer to `call`, and what the log line names it by.
DBusMessage* answer(DBusConnection* bus, DBusMessage* call, Watcher& watcher, std::string& said)
{
    const char* member = dbus_message_get_member(call);
    const char* path = dbus_message_get_path(call);
    said = member ? member : "";
    const std::vector<std::string> texts = leadingTexts(call);
    const char* first = texts.size() > 0 ? texts[0].c_str() : nullptr;
    const char* second = texts.size() > 1 ? texts[1].c_str() : nullptr;
    if (dbus_message_is_method_call(call, "org.freedesktop.DBus.Introspectable", "Introspect")) {
        DBusMessage* reply = dbus_message_new_method_return(call);
        const char* text = path && std::strcmp(path, watcherPath) == 0 ? introspection : "<node><node name=\"StatusNotifierWatcher\"/></node>";
        dbus_message_append_args(reply, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
        return reply;
    }
    if (dbus_message_is_method_call(call, "org.freedesktop.DBus.Peer", "Ping"))
        return dbus_message_new_method_return(call);
    if (!path || std::strcmp(path, watcherPath) != 0)
        return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_OBJECT, "no such object");
    if (dbus_message_is_method_call(call, propertiesInterface, "Get") && second && knownProperty(second)) {
        said += std::string(" ") + second;
        if (std::strcmp(second, "IsStatusNotifierHostRegistered") == 0)
            ++watcher.hostQuestions;
        DBusMessage* reply = dbus_message_new_method_return(call);
        DBusMessageIter into;
        dbus_message_iter_init_append(reply, &into);
        appendVariant(&into, watcher, second);
        return reply;
    }
    if (dbus_message_is_method_call(call, propertiesInterface, "GetAll")) {
        ++watcher.hostQuestions;
        DBusMessage* reply = dbus_message_new_method_return(call);
        DBusMessageIter into;
        DBusMessageIter all;
        dbus_message_iter_init_append(reply, &into);
        dbus_message_iter_open_container(&into, DBUS_TYPE_ARRAY, "{sv}", &all);
        for (const char* property : {"IsStatusNotifierHostRegistered", "RegisteredStatusNotifierItems", "ProtocolVersion"}) {
            DBusMessageIter entry;
            dbus_message_iter_open_container(&all, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &property);
            appendVariant(&entry, watcher, property);
            dbus_message_iter_close_container(&all, &entry);
        }
        dbus_message_iter_close_container(&into, &all);
        return reply;
    }
    if (dbus_message_is_method_call(call, watcherName, "RegisterStatusNotifierItem") && first) {
        // An item that gave only its path is known by its connection's name.
        const char* sender = dbus_message_get_sender(call);
        const std::string item = first[0] == '/' && sender ? sender : first;
        watcher.items.push_back(item);
        emitSignal(bus, "StatusNotifierItemRegistered", item.c_str());
        return dbus_message_new_method_return(call);
    }
    if (dbus_message_is_method_call(call, watcherName, "RegisterStatusNotifierHost")) {
        watcher.host = true;
        emitSignal(bus, "StatusNotifierHostRegistered", nullptr);
        return dbus_message_new_method_return(call);
    }
    return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method or property");
}

// Waits out `delay`, or until SIGUSR1 comes. The signal is blocked but for the wait itself, so it cannot
// slip in between the look at the flag and the wait.
void waitBeforeAnswering(std::chrono::milliseconds delay)
{
    sigset_t waiting;
    sigprocmask(SIG_BLOCK, nullptr, &waiting);
    sigdelset(&waiting, SIGUSR1);
    const auto until = std::chrono::steady_clock::now() + delay;
    while (!g_prompt) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        const timespec timeout{time_t(left.count() / 1000000000), long(left.count() % 1000000000)};
        ppoll(nullptr, 0, &timeout, &waiting);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::chrono::milliseconds delay(0);
    if (argc == 3 && std::strcmp(argv[1], "--answer-after") == 0)
        delay = std::chrono::milliseconds(std::strtol(argv[2], nullptr, 10));
    else if (argc != 1) {
        std::fprintf(stderr, "usage: status_notifier_watcher [--answer-after MS]\n");
        return 2;
    }
    struct sigaction prompt {};
    prompt.sa_handler = answerPromptly;
    sigaction(SIGUSR1, &prompt, nullptr);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, nullptr);

    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!bus) {
        std::fprintf(stderr, "status_notifier_watcher: %s\n", error.message);
        return 1;
    }
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    if (dbus_bus_request_name(bus, watcherName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        std::fprintf(stderr, "status_notifier_watcher: the name is taken\n");
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);

    Watcher watcher;
    while (dbus_connection_read_write(bus, 100)) {
        while (DBusMessage* message = dbus_connection_pop_message(bus)) {
            if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
                if (!g_prompt)
                    waitBeforeAnswering(delay);
                std::string said;
                DBusMessage* reply = answer(bus, message, watcher, said);
                if (!dbus_message_get_no_reply(message))
                    dbus_connection_send(bus, reply, nullptr);
                dbus_connection_flush(bus);
                dbus_message_unref(reply);
                std::printf("answered %s\n", said.c_str());
                std::fflush(stdout);
            }
            dbus_message_unref(message);
        }
    }
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return 0;
}
