// lumivo: control Lumivo from the command line.
#include "cli/CLIError.h"
#include "cli/IPCClient.h"
#include "cli/OutputFormatter.h"
#include "platform/HiddenCharacters.h"
#include "platform/StandardDescriptors.h"

#include <CLI/CLI.hpp>

#include <QCoreApplication>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace {

// Printed both by --version and by the version command.
constexpr const char* toolVersion = "3.9.1";
using Params = IPCClient::Params;

// A validation failure of the command line: printed with the usage, exit status 64.
struct UsageError {
    std::string message;
    // The command whose usage is printed beneath the message. May be null, and then only the
    // message is shown.
    CLI::App* command;
};

// Writes UTF-8 bytes directly and flushes at once, so standard output is complete before any error
// line reaches standard error.
void print(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Whole decimal integers only (no hex, octal or exponent forms), within 64 bits.
const CLI::Validator decimalInteger(
    [](std::string& text) -> std::string {
        // Built once and anchored, so the whole text must match. Example: "12", "-3" and "+7"
        // pass; "0x1F", "1e3" and "3.0" fail.
        static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
        bool ok = pattern.match(QString::fromStdString(text)).hasMatch();
        if (ok)
            QString::fromStdString(text).toLongLong(&ok);
        return ok ? std::string() : "Value " + text + " is not a decimal integer";
    },
    "");

const CLI::Validator decimalNumber(
    [](std::string& text) -> std::string {
        // Accepts forms such as "5", "5.", ".5", "-2.5e3". Rejects "e3", ".", "inf", "nan" and
        // hex.
        static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?")));
        bool ok = pattern.match(QString::fromStdString(text)).hasMatch();
        // A number too large for a double would read as infinity.
        ok = ok && std::isfinite(QString::fromStdString(text).toDouble());
        return ok ? std::string() : "Value " + text + " is not a decimal number";
    },
    "");

// Each leaf command gets its own instance, because CLI11 options are bound per command.
struct GlobalOptions {
    bool json = false;
    bool human = false;
    // Kept as text so the validator sees exactly what was typed. The default is shown in the help
    // through capture_default_str.
    std::string timeoutText = "5.0";

    void add(CLI::App* command)
    {
        command->add_flag("--json", json, "Output in JSON format.")->disable_flag_override();
        command->add_flag("--human", human, "Output in human-readable format.")->disable_flag_override();
        command->add_option("--timeout", timeoutText, "Timeout in seconds for app communication.")
            ->check(decimalNumber)->type_name("NUMBER")
            ->capture_default_str();
    }
    // Read only after parsing has run decimalNumber, so the text is finite here.
    double timeout() const { return QString::fromStdString(timeoutText).toDouble(); }
    // --json wins when both flags are given. Without either, a terminal gets the human form and a
    // pipe or file gets JSON.
    OutputFormat format() const
    {
        if (json)
            return OutputFormat::json;
        if (human)
            return OutputFormat::human;
        return ::isatty(STDOUT_FILENO) ? OutputFormat::human : OutputFormat::json;
    }
};

// The four ways to name target displays, shared by get and set. Counts come from the option
// handles, so a value that was given but is empty still counts.
struct DisplayOption {
    std::string displayName;
    std::string uuid;
    std::string index;
    bool all = false;
    CLI::Option* nameOption = nullptr;
    CLI::Option* uuidOption = nullptr;
    CLI::Option* indexOption = nullptr;

    void add(CLI::App* command)
    {
        nameOption = command->add_option("displayName", displayName, "Display name (case-insensitive).");
        uuidOption = command->add_option("--uuid", uuid, "Identify display by UUID.");
        indexOption = command->add_option("--index", index, "Identify display by index (from 'list' command).")->check(decimalInteger)->type_name("INT");
        command->add_flag("--all", all, "Target all displays.")->disable_flag_override();
    }
    // Exactly one selector must be given. None and two both fail, with the command's usage.
    void validate(CLI::App* command) const
    {
        const int given = int(nameOption->count() > 0) + int(uuidOption->count() > 0) + int(indexOption->count() > 0) + int(all);
        if (given != 1)
            throw UsageError{"Specify exactly one of: display name, --uuid, --index, or --all.", command};
    }
    // Assumes validate passed, so only one branch can apply. The empty result arises only without
    // validation.
    Params queryParams() const
    {
        if (all)
            return {{QStringLiteral("display"), QStringLiteral("__all__")}};
        if (uuidOption->count())
            return {{QStringLiteral("display_uuid"), QString::fromStdString(uuid)}};
        if (indexOption->count())
            return {{QStringLiteral("display_index"), QString::number(QString::fromStdString(index).toLongLong())}};
        if (nameOption->count())
            return {{QStringLiteral("display"), QString::fromStdString(displayName)}};
        return {};
    }
};

// Sends one request and prints its reply as every leaf command does.
void request(const QString& action, const Params& params, const GlobalOptions& options)
{
    const QByteArray reply = IPCClient::shared().send(action, params, options.timeout());
    print(OutputFormatter::renderResponse(reply, options.format()));
}

// The shortest decimal text of a number, whole numbers with ".0".
QString decimalText(double value)
{
    // Example: 2 gives "2", then "2.0"; 0.25 stays "0.25"; 1e21 gives "1e+21" and is left as is.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1String("inf"))
        && !text.contains(QLatin1String("nan")))
        text += QStringLiteral(".0");
    return text;
}

// Never throws. Every failure of the exchange is folded into the app version text, so the CLI
// version always prints.
void runVersion(const GlobalOptions& options)
{
    // Without its version, what is known of the application: not there (another program may hold its
    // name), there but refusing, there but silent, or gone before it answered.
    QString appVersion = QStringLiteral("not running");
    const auto refused = [](const QString& why) { return QStringLiteral("running, but it refused the request: ") + why; };
    const QString silent = QStringLiteral("running, but not answering");
    QString buildSuffix;
    try {
        // The reply is decoded here rather than rendered, so a failure reply becomes text instead
        // of an error exit.
        const CLIResponse response = CLIResponse::decode(IPCClient::shared().send(QStringLiteral("version"), {}, options.timeout()));
        if (!response.success) {
            appVersion = refused(response.error.value_or(QStringLiteral("no reason given")));
        } else if (response.data && response.data->isObject()) {
            const QJsonObject data = response.data->toObject();
            if (data.value(QStringLiteral("appVersion")).isString())
                appVersion = data.value(QStringLiteral("appVersion")).toString();
            // A non-string build number is ignored, leaving no suffix.
            if (data.value(QStringLiteral("buildNumber")).isString())
                buildSuffix = QStringLiteral(" (") + data.value(QStringLiteral("buildNumber")).toString() + QStringLiteral(")");
        }
    } catch (const CLIError& error) {
        // Any other error found no application to ask: it stays "not running".
        if (error.kind() == CLIError::Kind::serverError)
            appVersion = refused(error.description());
        else if (error.kind() == CLIError::Kind::timeout)
            appVersion = silent;
        else if (error.kind() == CLIError::Kind::notLumivo)
            appVersion += QStringLiteral("; ") + error.description();
        else if (error.kind() == CLIError::Kind::quitBeforeAnswering)
            appVersion = QStringLiteral("quit before answering");
    } catch (const ReplyDecodingError&) {
        // Bytes that decode to no valid reply count as no answer.
        appVersion = silent; // what came is no answer
    } catch (...) {
    }
    // The human form passes the app's texts through spelledOut. The JSON form below sends them
    // unchanged and lets the JSON encoder handle them.
    if (options.format() == OutputFormat::human) {
        print(QStringLiteral("Lumivo CLI %1\nLumivo App %2%3\n")
                  .arg(QString::fromLatin1(toolVersion), platform::text::spelledOut(appVersion), platform::text::spelledOut(buildSuffix)));
        return;
    }
    // Strips spaces and parentheses from both ends of the suffix: " (1234)" becomes "1234", and no
    // suffix gives "".
    QString build = buildSuffix;
    const auto trimmable = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('(') || c == QLatin1Char(')'); };
    while (!build.isEmpty() && trimmable(build.front()))
        build.remove(0, 1);
    while (!build.isEmpty() && trimmable(build.back()))
        build.chop(1);
    print(OutputFormatter::jsonText(QJsonObject{{QStringLiteral("appVersion"), appVersion},
                                                {QStringLiteral("buildNumber"), build},
                                                {QStringLiteral("cliVersion"), QString::fromLatin1(toolVersion)}}));
}

// The command's own help. App::help would show the help of whichever subcommand was parsed instead
// (after "lumivo help", that of the hidden help command).
std::string helpOf(const CLI::App* command)
{
    // Normal mode lists this command's own options and subcommands.
    return command->get_formatter()->make_help(command, command->get_name(), CLI::AppFormatMode::Normal);
}

// Prints "Error: <message>" and the command's usage to standard error.
int usageFailure(const std::string& message, CLI::App* command)
{
    std::cerr << "Error: " << message << "\n";
    if (command)
        std::cerr << helpOf(command);
    return 64;
}

int run(int argc, char** argv)
{
    // Declarations run top to bottom and only register commands. No request is sent until parsing
    // succeeds and action is called.
    CLI::App app{"Control Lumivo from the command line.", "lumivo"};
    app.set_version_flag("--version", toolVersion);
    // At most one subcommand. None selects nothing and leads to the general help below.
    app.require_subcommand(0, 1);

    // Set by the final callback of the one leaf that was parsed, and run only after the whole
    // command line parsed without error.
    std::function<void()> action;
    const auto leaf = [&](CLI::App* parent, const char* name, const char* abstract) {
        CLI::App* command = parent->add_subcommand(name, abstract);
        command->require_subcommand(0, 0);
        return command;
    };
    const auto sendOnFinal = [&](CLI::App* command, std::function<void()> body) {
        // action is captured by reference and outlives parsing. body is copied, and its own
        // reference captures point to locals of run that stay alive until run returns.
        command->final_callback([&action, body] { action = body; });
    };

    // status, version, list
    GlobalOptions statusOptions, versionOptions, listOptions;
    CLI::App* status = leaf(&app, "status", "Quick overview of all displays.");
    statusOptions.add(status);
    // Asks the app for the same "list" data as list, but prints it as the status table.
    sendOnFinal(status, [&] {
        const QByteArray reply = IPCClient::shared().send(QStringLiteral("list"), {}, statusOptions.timeout());
        print(OutputFormatter::renderStatusTable(reply, statusOptions.format()));
    });
    CLI::App* version = leaf(&app, "version", "Show CLI and app version.");
    versionOptions.add(version);
    sendOnFinal(version, [&] { runVersion(versionOptions); });
    CLI::App* list = leaf(&app, "list", "List all connected displays.");
    listOptions.add(list);
    sendOnFinal(list, [&] { request(QStringLiteral("list"), {}, listOptions); });

    // get
    DisplayOption getDisplay;
    GlobalOptions getOptions;
    bool getBrightness = false, getContrast = false, getVolume = false;
    CLI::App* get = leaf(&app, "get", "Get display properties.");
    getDisplay.add(get);
    getOptions.add(get);
    get->add_flag("--brightness", getBrightness, "Get brightness value.")->disable_flag_override();
    get->add_flag("--contrast", getContrast, "Get contrast value.")->disable_flag_override();
    get->add_flag("--volume", getVolume, "Get volume value.")->disable_flag_override();
    // Validation happens here, after parsing, so its UsageError is caught around action() and
    // still prints the get usage.
    sendOnFinal(get, [&] {
        getDisplay.validate(get);
        Params params = getDisplay.queryParams();
        // Every value asked for, in one item: "brightness,contrast".
        QStringList properties;
        if (getBrightness)
            properties.append(QStringLiteral("brightness"));
        if (getContrast)
            properties.append(QStringLiteral("contrast"));
        if (getVolume)
            properties.append(QStringLiteral("volume"));
        // Example: --brightness --volume adds property "brightness,volume". With no flag, no
        // property item is sent.
        if (!properties.isEmpty())
            params.append({QStringLiteral("property"), properties.join(QLatin1Char(','))});
        request(QStringLiteral("get"), params, getOptions);
    });

    // set
    DisplayOption setDisplay;
    GlobalOptions setOptions;
    struct SetValue {
        const char* option;
        const char* key;
        const char* help;
        bool integer;
        std::string value;
        CLI::Option* handle = nullptr;
    };
    // Options store pointers to each value and handle, so this vector must not grow or be rebuilt
    // after the loop below.
    std::vector<SetValue> setValues{
        {"--brightness", "brightness", "Set brightness (0-100).", true, {}},
        {"--contrast", "contrast", "Set contrast (0-100).", true, {}},
        {"--volume", "volume", "Set volume (0-100).", true, {}},
        {"--input", "input", "Set input source (e.g., 'hdmi1', 'displayport1', or DDC code like '17').", false, {}},
        {"--rotation", "rotation", "Set rotation (0, 90, 180, 270).", true, {}},
        {"--control-mode", "control_mode",
         "Set control mode (ddc, internal, software, nativelySupported, samsungSmart, lgSmart).", false, {}},
        {"--xdr-brightness", "xdr_brightness", "Set XDR/ultra-bright brightness (0-100).", true, {}},
    };
    CLI::App* set = leaf(&app, "set", "Set display properties.");
    setDisplay.add(set);
    setOptions.add(set);
    for (SetValue& v : setValues) {
        v.handle = set->add_option(v.option, v.value, v.help);
        if (v.integer)
            v.handle->check(decimalInteger)->type_name("INT");
    }
    sendOnFinal(set, [&] {
        setDisplay.validate(set);
        Params params = setDisplay.queryParams();
        for (const SetValue& v : setValues) {
            if (!v.handle->count())
                continue;
            const QString text = QString::fromStdString(v.value);
            // Integer values are normalised ("+050" becomes "50"). Input and control mode text is
            // sent as typed. Items follow the table order, not the command-line order.
            params.append({QString::fromLatin1(v.key), v.integer ? QString::number(text.toLongLong()) : text});
        }
        // The only item would be the display selector, which means no property was given.
        if (params.size() == 1)
            throw UsageError{"Specify at least one property to set (--brightness, --contrast, --volume, --input, --rotation, "
                             "--control-mode, --xdr-brightness).",
                             set};
        request(QStringLiteral("set"), params, setOptions);
    });

    // preset
    CLI::App* preset = app.add_subcommand("preset", "Manage display presets.");
    // "preset" alone runs no leaf, so action stays empty and its help is printed.
    preset->require_subcommand(0, 1);
    GlobalOptions presetListOptions, presetActivateOptions;
    CLI::App* presetList = leaf(preset, "list", "List all saved presets.");
    presetListOptions.add(presetList);
    sendOnFinal(presetList, [&] { request(QStringLiteral("preset-list"), {}, presetListOptions); });
    std::string presetName, presetDelay;
    CLI::App* presetActivate = leaf(preset, "activate", "Activate a preset.");
    presetActivate->add_option("name", presetName, "Name of the preset to activate.")->required();
    CLI::Option* delayOption = presetActivate->add_option("--delay", presetDelay, "Delay activation by N seconds.")->check(decimalNumber)->type_name("NUMBER");
    presetActivateOptions.add(presetActivate);
    sendOnFinal(presetActivate, [&] {
        Params params{{QStringLiteral("name"), QString::fromStdString(presetName)}};
        // The delay is re-spelled with decimalText: "3" becomes "3.0" and "1e1" becomes "10.0".
        if (delayOption->count())
            params.append({QStringLiteral("delay"), decimalText(QString::fromStdString(presetDelay).toDouble())});
        request(QStringLiteral("preset-activate"), params, presetActivateOptions);
    });

    // schedule
    CLI::App* schedule = app.add_subcommand("schedule", "Manage schedules.");
    schedule->require_subcommand(0, 1);
    GlobalOptions scheduleListOptions, scheduleEnableOptions, scheduleDisableOptions;
    CLI::App* scheduleList = leaf(schedule, "list", "List all schedules.");
    scheduleListOptions.add(scheduleList);
    sendOnFinal(scheduleList, [&] { request(QStringLiteral("schedule-list"), {}, scheduleListOptions); });
    std::string enableID, disableID;
    CLI::App* scheduleEnable = leaf(schedule, "enable", "Enable a schedule.");
    // The ID is forwarded unchanged. Resolving a prefix is left to the app.
    scheduleEnable->add_option("id", enableID, "Schedule UUID (or unique prefix).")->required();
    scheduleEnableOptions.add(scheduleEnable);
    sendOnFinal(scheduleEnable, [&] {
        request(QStringLiteral("schedule-enable"), {{QStringLiteral("id"), QString::fromStdString(enableID)}}, scheduleEnableOptions);
    });
    CLI::App* scheduleDisable = leaf(schedule, "disable", "Disable a schedule.");
    scheduleDisable->add_option("id", disableID, "Schedule UUID (or unique prefix).")->required();
    scheduleDisableOptions.add(scheduleDisable);
    sendOnFinal(scheduleDisable, [&] {
        request(QStringLiteral("schedule-disable"), {{QStringLiteral("id"), QString::fromStdString(disableID)}}, scheduleDisableOptions);
    });

    // sync
    CLI::App* sync = app.add_subcommand("sync", "Manage display sync.");
    sync->require_subcommand(0, 1);
    GlobalOptions syncStatusOptions, syncEnableOptions, syncDisableOptions;
    CLI::App* syncStatus = leaf(sync, "status", "Show current sync status.");
    syncStatusOptions.add(syncStatus);
    sendOnFinal(syncStatus, [&] { request(QStringLiteral("sync-status"), {}, syncStatusOptions); });
    std::string syncName, syncUUID, syncIndex;
    CLI::App* syncEnable = leaf(sync, "enable", "Enable sync with a display as the source.");
    // Unlike DisplayOption, there is no --all, since enabling needs a single source display.
    CLI::Option* syncNameOption = syncEnable->add_option("displayName", syncName, "Display name to use as sync source.");
    CLI::Option* syncUUIDOption = syncEnable->add_option("--uuid", syncUUID, "Identify display by UUID.");
    CLI::Option* syncIndexOption = syncEnable->add_option("--index", syncIndex, "Identify display by index.")->check(decimalInteger)->type_name("INT");
    syncEnableOptions.add(syncEnable);
    sendOnFinal(syncEnable, [&] {
        // The same exactly-one rule as DisplayOption.validate, with its own message and usage.
        if (int(syncNameOption->count() > 0) + int(syncUUIDOption->count() > 0) + int(syncIndexOption->count() > 0) != 1)
            throw UsageError{"Specify exactly one of: display name, --uuid, or --index.", syncEnable};
        Params params;
        if (syncUUIDOption->count())
            params = {{QStringLiteral("display_uuid"), QString::fromStdString(syncUUID)}};
        else if (syncIndexOption->count())
            params = {{QStringLiteral("display_index"), QString::number(QString::fromStdString(syncIndex).toLongLong())}};
        else
            params = {{QStringLiteral("display"), QString::fromStdString(syncName)}};
        request(QStringLiteral("sync-enable"), params, syncEnableOptions);
    });
    CLI::App* syncDisable = leaf(sync, "disable", "Disable display sync.");
    syncDisableOptions.add(syncDisable);
    sendOnFinal(syncDisable, [&] { request(QStringLiteral("sync-disable"), {}, syncDisableOptions); });

    // samsung, lg
    struct Remote {
        std::string displayName, command;
        GlobalOptions options;
    };
    Remote samsungArgs, lgArgs;
    const auto remote = [&](const char* name, const char* abstract, const char* discussion, const char* commandHelp, Remote& args) {
        CLI::App* command = leaf(&app, name, abstract);
        command->footer(discussion);
        command->add_option("displayName", args.displayName, "Display name.")->required();
        command->add_option("command", args.command, commandHelp)->required();
        args.options.add(command);
        // name points to a string literal, so capturing the pointer by value stays valid.
        sendOnFinal(command, [&args, name] {
            request(QString::fromLatin1(name),
                    {{QStringLiteral("display"), QString::fromStdString(args.displayName)},
                     {QStringLiteral("command"), QString::fromStdString(args.command)}},
                    args.options);
        });
    };
    remote("samsung", "Send Samsung Smart Monitor remote commands.",
           "Available commands: volumeup, volumedown, mute, power, brightnessup, brightnessdown, contrastup, contrastdown, "
           "hdmi, hdmi2, hdmi3, hdmi4, hdmi5, allsources, up, down, left, right, enter, return, menu, home, channelup, channeldown",
           "Samsung remote command (e.g., 'volumeup', 'power').", samsungArgs);
    remote("lg", "Send LG Smart Monitor remote commands.",
           "Available commands: volumeup, volumedown, mute, power, up, down, left, right, enter, back, menu, home, info, "
           "channelup, channeldown, play, pause, stop, rewind, fastforward, refreshsources, source:<input-id>",
           "LG remote command (e.g., 'volumeup', 'power', 'source:HDMI_1').", lgArgs);

    // "help [command...]" prints the help of the named command.
    std::vector<std::string> helpPath;
    // An empty group hides help from the listing, while it still parses.
    CLI::App* help = app.add_subcommand("help", "Show help for a command.");
    help->group("");
    // Collects the command path, for example "preset activate".
    help->add_option("command", helpPath);

    // "sync" alone, even with options, means "sync status".
    std::vector<std::string> args;
    // CLI11's vector overload of parse consumes arguments from the back, so they are stored
    // reversed and the program name is left out.
    for (int i = argc - 1; i > 0; --i)
        args.emplace_back(argv[i]);
    // Only the first argument is checked. "lumivo sync --json" becomes reversed
    // ["--json","status","sync"], that is "sync status --json".
    if (!args.empty() && args.back() == "sync") {
        const bool hasSub = args.size() > 1 && (args[args.size() - 2] == "status" || args[args.size() - 2] == "enable"
                                                || args[args.size() - 2] == "disable" || args[args.size() - 2] == "-h"
                                                || args[args.size() - 2] == "--help");
        if (!hasSub)
            args.insert(args.end() - 1, "status");
    }

    // The command the arguments selected, however deep.
    const auto selected = [&app] {
        CLI::App* command = &app;
        while (!command->get_subcommands().empty())
            command = command->get_subcommands().front();
        return command;
    };

    try {
        // Final callbacks run during parse, but they only store action. No request can be sent
        // from inside parse.
        app.parse(args);
    } catch (const CLI::CallForHelp&) {
        std::cout << selected()->help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::cout << toolVersion << "\n";
        return 0;
    } catch (const CLI::ParseError& error) {
        // Prints the CLI11 message with the usage of the command that failed to parse.
        return usageFailure(error.what(), selected());
    } catch (const UsageError& error) {
        return usageFailure(error.message, error.command);
    }

    if (help->parsed()) {
        CLI::App* command = &app;
        for (const std::string& name : helpPath) {
            try {
                // get_subcommand throws for an unknown name. Example: "help preset nope" reports
                // "Unknown command: nope" with the top-level usage.
                command = command->get_subcommand(name);
            } catch (const CLI::OptionNotFound&) {
                return usageFailure("Unknown command: " + name, &app);
            }
        }
        std::cout << helpOf(command);
        return 0;
    }
    // Example: "lumivo preset" or no arguments at all.
    if (!action) {
        // A group without a subcommand shows its help.
        std::cout << selected()->help();
        return 0;
    }
    try {
        action();
    } catch (const UsageError& error) {
        return usageFailure(error.message, error.command);
    } catch (const CLIError& error) {
        print(error.output());
        std::cerr << "Error: " << error.description().toStdString() << "\n";
        return 1;
    } catch (const ReplyDecodingError& error) {
        std::cerr << "Error: " << error.description().toStdString() << "\n";
        return 1;
    }
    // Reached only when the request and its printing succeeded.
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Called before anything is created or printed.
    platform::keepStandardDescriptorsOpen();
    // Exists for the whole of run.
    QCoreApplication app(argc, argv);
    return run(argc, argv);
}
