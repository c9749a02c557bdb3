#include "automation/CLIRequestHandler.h"

#include "automation/LumivoService.h"
#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Notifications.h"
#include "platform/PrettyJson.h"
#include "platform/SharedInstance.h"
#include "platform/UrlQuery.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

#include <cmath>
#include <limits>
#include <variant>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Payload = CLIRequestHandler::Payload;
using Query = CLIRequestHandler::Query;
using Source = LumivoService::Source;

// Looks the text up under the "CLIRequestHandler" translation context, so every user-facing
// message in this file shares one context.
QString requestText(const char* text)
{
    return QCoreApplication::translate("CLIRequestHandler", text);
}

// A success carries no error message; replyDocument then writes only "success" and, when given,
// "data".
Payload success(std::optional<QJsonValue> data = std::nullopt)
{
    return {true, std::nullopt, std::move(data)};
}

// A failure carries no data unless a caller adds it afterwards, as the set reply does for
// per-display results.
Payload failure(const QString& message)
{
    return {false, message, std::nullopt};
}

template <typename T>
QJsonArray toArray(const std::vector<T>& items)
{
    // Keeps the items in their given order and serialises each one through its own toJson().
    QJsonArray array;
    for (const T& item : items)
        array.append(item.toJson());
    return array;
}

// Runs an action, turning the service's errors into a failed reply.
template <typename F>
Payload guarded(F&& action)
{
    // Only LumivoServiceError is caught; any other exception still propagates. The action may also
    // return a failure() itself for input it refuses.
    try {
        return action();
    } catch (const LumivoServiceError& error) {
        return failure(error.message());
    }
}

// The keys are tried in a fixed order: display_uuid, then display_index, then display. For
// example, display_index=abc with display=Main gives byName("Main"), because a non-integer index
// falls through. The name "__all__" selects every display.
DisplayIdentifier displayIdentifier(const Query& query)
{
    if (query.isEmpty())
        throw LumivoServiceError(LumivoServiceError::Kind::displayNotFound, requestText("No display specified"));
    if (query.contains(QStringLiteral("display_uuid")))
        return DisplayIdentifier::byUUID(query.value(QStringLiteral("display_uuid")));
    if (const auto index = CLIRequestHandler::integerValue(query.value(QStringLiteral("display_index"))))
        return DisplayIdentifier::byIndex(*index);
    if (query.contains(QStringLiteral("display"))) {
        const QString name = query.value(QStringLiteral("display"));
        return name == QLatin1String("__all__") ? DisplayIdentifier::allDisplays() : DisplayIdentifier::byName(name);
    }
    throw LumivoServiceError(LumivoServiceError::Kind::displayNotFound, requestText("No display specified"));
}

std::optional<DisplayType> parseControlMode(const QString& text)
{
    // Lowercases the text and removes separators, so "DDC/CI" becomes "ddcci" and
    // "Natively-Supported" becomes "nativelysupported" before the exact match below.
    QString word = text.toLower();
    for (const char* drop : {"-", "_", "/", " "})
        word.remove(QLatin1String(drop));
    static const std::vector<std::pair<const char*, DisplayType>> words{
        {"ddc", DisplayType::external},
        {"ddcci", DisplayType::external},
        {"external", DisplayType::external},
        {"internal", DisplayType::internal},
        {"software", DisplayType::software},
        {"adp", DisplayType::nativelySupported},
        {"appledisplayprotocol", DisplayType::nativelySupported},
        {"nativelysupported", DisplayType::nativelySupported},
        {"samsung", DisplayType::samsungSmart},
        {"samsungsmart", DisplayType::samsungSmart},
        {"lg", DisplayType::lgSmart},
        {"lgsmart", DisplayType::lgSmart},
    };
    // Anything without an exact match, such as "ddc2", gives nullopt, which handleSet reports as
    // an unknown control mode.
    for (const auto& [w, mode] : words)
        if (word == QLatin1String(w))
            return mode;
    return std::nullopt;
}

// The values a get asks for, by name: one or more of brightness, contrast and volume, separated by
// commas; the name that is none of them otherwise.
std::variant<QStringList, QString> requestedProperties(const QString& text)
{
    // Names are trimmed and lowercased, duplicates are dropped and the first-mention order is
    // kept. "Volume, brightness,volume" gives ["volume","brightness"]. The first bad part is
    // returned untrimmed, so "brightness, hue" reports " hue".
    QStringList names;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString name = part.trimmed().toLower();
        if (name != QLatin1String("brightness") && name != QLatin1String("contrast") && name != QLatin1String("volume"))
            return part;
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

QJsonObject propertyValues(const QStringList& names, const DisplayInfo& info)
{
    // Any name that is not brightness or contrast reads volume, so this relies on the names having
    // passed requestedProperties.
    QJsonObject values;
    for (const QString& name : names)
        values.insert(name, name == QLatin1String("brightness") ? info.brightness
                              : name == QLatin1String("contrast") ? info.contrast
                                                                  : info.volume);
    return values;
}

// The displays a set reached, each as its record with what it took ("changed": the controls) and what it
// did not ("failed": each control with why), each key only when not empty: an array for all
// displays, an object for one.
std::optional<QJsonValue> resultsData(const CommandOutcome& outcome, const DisplayIdentifier& identifier)
{
    // Each result is matched to a connected display by UUID. A display without a UUID compares as
    // an empty string, and a result with no connected match is skipped. With no records left there
    // is no data, so the reply has no "data" key. For a single display only the first record is
    // returned.
    auto& service = LumivoService::shared();
    QJsonArray records;
    for (const CommandOutcome::DisplayResult& result : outcome.displayResults()) {
        DisplayPtr display;
        for (const DisplayPtr& d : DisplayStore::shared().connectedDisplays())
            if (d->displayUUID().value_or(QString()) == result.uuid)
                display = d;
        if (!display)
            continue;
        QJsonObject record = service.displayInfo(*display).toJson();
        if (!result.changed.isEmpty())
            record.insert(QStringLiteral("changed"), QJsonArray::fromStringList(result.changed));
        QJsonObject failed;
        for (const auto& [control, why] : result.failed)
            failed.insert(control, why);
        if (!failed.isEmpty())
            record.insert(QStringLiteral("failed"), failed);
        records.append(record);
    }
    if (records.isEmpty())
        return std::nullopt;
    if (identifier.kind == DisplayIdentifier::Kind::all)
        return records;
    return records.first();
}

// Replies are written under this name and a random ending, then renamed into place.
constexpr const char* replyTemporaryStem = ".lumivo-cli-";

void sendCLISignal(LumivoService::Command command)
{
    // Records the command in the service's tracking as coming from the CLI.
    LumivoService::shared().trackCommand(command, Source::cli);
}

// The tool reads its reply at once and deletes it. A reply nobody read in time is removed, as long as
// the very file we wrote still stands at its name, as we wrote it (a freed inode number is soon reused).
void removeLaterIfUnread(const QString& path, const QByteArray& bytes)
{
    // lstat does not follow symbolic links, so the recorded device and inode are those of the file
    // at the name itself. If it cannot be read, no removal is scheduled.
    const QByteArray name = QFile::encodeName(path);
    struct stat written {};
    if (::lstat(name.constData(), &written) != 0)
        return;
    // After unreadReplyLifetime (60 s) the file is removed only if it is still a regular file with
    // the same device, inode, size and exact bytes. A file replaced or rewritten in the meantime
    // is left alone.
    platform::Clock::shared().after(CLIRequestHandler::unreadReplyLifetime, [path, name, bytes, device = written.st_dev, inode = written.st_ino] {
        struct stat now {};
        if (::lstat(name.constData(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != device || now.st_ino != inode
            || now.st_size != bytes.size())
            return;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll() == bytes)
            ::unlink(name.constData());
    });
}

} // namespace

CLIRequestHandler& CLIRequestHandler::shared()
{
    // One process-wide handler; handle() re-enters through it after a refresh.
    return platform::SharedInstance<CLIRequestHandler>::get();
}

std::optional<qint64> CLIRequestHandler::integerValue(const QString& text)
{
    // The anchored pattern rejects "12.5", " 12", "0x1F" and the empty string before conversion.
    // toLongLong then fails on out-of-range text such as "9223372036854775808", which also gives
    // nullopt.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

bool CLIRequestHandler::isValidRequestID(const QString& requestID)
{
    // Only the 8-4-4-4-12 hex form in either case is accepted; braces, spaces or a missing group
    // fail.
    static const QRegularExpression uuid(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    return uuid.match(requestID).hasMatch();
}

QString CLIRequestHandler::replyPath(const QString& requestID)
{
    // The identifier goes straight into the path, so callers pass only identifiers that
    // isValidRequestID accepted or that were freshly generated.
    return QStringLiteral("/tmp/lumivo-cli-") + requestID + QStringLiteral(".json");
}

void CLIRequestHandler::removeStaleReplyTemporaries()
{
    // First clears the random-named temporaries, then old reply files. The predicate only accepts
    // names of the form lumivo-cli-<UUID>.json, so "lumivo-cli-notes.json" or any other file in
    // /tmp is never matched.
    platform::removeStaleTemporaries(QStringLiteral("/tmp"), QLatin1String(replyTemporaryStem));
    platform::removeStaleFiles(
        QStringLiteral("/tmp"),
        [](const QByteArray& name) {
            // The middle is what lies between the 11-byte stem and the 5-byte suffix: a 52-byte
            // name leaves the 36 characters of a UUID.
            const QByteArray stem = "lumivo-cli-", suffix = ".json";
            return name.startsWith(stem) && name.endsWith(suffix)
                && isValidRequestID(QString::fromLatin1(name.mid(stem.size(), name.size() - stem.size() - suffix.size())));
        },
        unreadReplyLifetime);
}

QString CLIRequestHandler::notificationName(const QString& requestID)
{
    // The suffix is the same identifier as in the reply file's name, so the tool can pair the
    // notification with its file.
    return QStringLiteral("com.orvel.lumivo.cli.response.") + requestID;
}

CLIRequestHandler::Query CLIRequestHandler::queryParameters(const QUrl& url)
{
    // The URL's query items are read in order, so a later duplicate overwrites an earlier one in
    // the map.
    Query query;
    for (const auto& [name, value] : platform::queryItems(url))
        if (value)
            query.insert(name, *value); // an item without a value is ignored; the last one wins
    return query;
}

void CLIRequestHandler::handle(const QUrl& url)
{
    // Any other host, or an invalid URL, is dropped without a reply, since no request identifier
    // has been read yet.
    if (!url.isValid() || url.host(QUrl::FullyDecoded) != QLatin1String("cli"))
        return;
    QString action = url.path(QUrl::FullyDecoded);
    while (action.startsWith(QLatin1Char('/')))
        action.remove(0, 1);
    while (action.endsWith(QLatin1Char('/')))
        action.chop(1);

    // Every action but version answers from the display list: while discovery is still building it,
    // the request waits for it with the event loop free, then runs against the complete list.
    DisplayStore& store = DisplayStore::shared();
    // The same URL is handled again once the refresh ends. If another refresh is running by then,
    // it waits again. version needs no displays and is answered at once.
    if (action != QLatin1String("version") && store.isRefreshing()) {
        store.whenRefreshed([url] { CLIRequestHandler::shared().handle(url); });
        return;
    }
    const Query query = queryParameters(url);

    // Without request_id, an uppercase UUID is generated so that a reply is still written and
    // posted. A present but malformed id gets no reply at all.
    QString requestID = query.value(QStringLiteral("request_id"));
    if (!query.contains(QStringLiteral("request_id"))) {
        requestID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    } else if (!isValidRequestID(requestID)) {
        // The identifier names a file in a shared directory: nothing but UUID text may do that.
        platform::printLine(QStringLiteral("[CLI] Ignored a request whose request_id is not a UUID"));
        return;
    }

    // The reply is bound to the identifier chosen here, whether the handler answers now or after
    // its writes settle.
    perform(action, query, [this, requestID](const Payload& payload) { writeResponse(payload, requestID); });
}

void CLIRequestHandler::perform(const QString& action, const Query& query, Reply reply)
{
    // Before onboarding is finished no display is looked for: an empty list would say there are none.
    static const QStringList displayActions{QStringLiteral("list"), QStringLiteral("get"), QStringLiteral("set"),
                                            QStringLiteral("sync-enable"), QStringLiteral("samsung"), QStringLiteral("lg")};
    // Refused only while onboarding is incomplete and no display is connected; displays already
    // known let the action run even before onboarding.
    if (displayActions.contains(action) && !SettingsKeys::onboardingCompleted().read()
        && DisplayStore::shared().connectedDisplays().isEmpty()) {
        reply(failure(requestText("Onboarding is not finished, so Lumivo has not looked for displays yet. Press \"Finish\" "
                                  "in the \"Lumivo Setup\" window; if it was closed, start Lumivo again (or open its panel) to "
                                  "bring it back.")));
        return;
    }
    // These three pass `reply` on because they may answer later; the actions below return their
    // Payload and are answered at once.
    if (action == QLatin1String("set")) {
        handleSet(query, reply);
        return;
    }
    if (action == QLatin1String("preset-activate")) {
        handlePresetActivate(query, reply);
        return;
    }
    if (action == QLatin1String("sync-enable")) {
        handleSyncEnable(query, reply);
        return;
    }
    Payload payload;
    if (action == QLatin1String("list"))
        payload = handleList(query);
    else if (action == QLatin1String("get"))
        payload = handleGet(query);
    else if (action == QLatin1String("preset-list"))
        payload = handlePresetList(query);
    else if (action == QLatin1String("schedule-list"))
        payload = handleScheduleList(query);
    else if (action == QLatin1String("schedule-enable"))
        payload = handleScheduleSetEnabled(query, true);
    else if (action == QLatin1String("schedule-disable"))
        payload = handleScheduleSetEnabled(query, false);
    else if (action == QLatin1String("samsung"))
        payload = handleSamsung(query);
    else if (action == QLatin1String("lg"))
        payload = handleLG(query);
    else if (action == QLatin1String("sync-status"))
        payload = handleSyncStatus(query);
    else if (action == QLatin1String("sync-disable"))
        payload = handleSyncDisable(query);
    else if (action == QLatin1String("version"))
        payload = handleVersion(query);
    else
        payload = failure(requestText("Unknown action: ") + quotedInput(action));
    // Every branch above leaves exactly one Payload, unknown actions included, so each synchronous
    // action replies once here.
    reply(payload);
}

Payload CLIRequestHandler::handleList(const Query&)
{
    // Tracked as a CLI list through Source::cli; listDisplays may throw, which guarded turns into
    // a failure.
    return guarded([] { return success(toArray(LumivoService::shared().listDisplays(Source::cli))); });
}

Payload CLIRequestHandler::handleGet(const Query& query)
{
    // A missing display is reported before a bad property, because displayIdentifier throws first.
    // The getDisplay signal is sent only after the display resolves. For example, property=volume
    // with display=__all__ answers [{"volume":…,"displayName":…}, …].
    return guarded([&] {
        auto& service = LumivoService::shared();
        const DisplayIdentifier identifier = displayIdentifier(query);
        std::optional<QStringList> properties;
        if (query.contains(QStringLiteral("property"))) {
            const auto asked = requestedProperties(query.value(QStringLiteral("property")));
            if (const QString* unknown = std::get_if<QString>(&asked))
                return failure(requestText("Unknown property: %1. Valid: brightness, contrast, volume").arg(quotedInput(*unknown)));
            properties = std::get<QStringList>(asked);
        }
        // Resolved even for all displays; its result is used only in the single-display branch.
        const DisplayPtr display = service.resolveDisplays(identifier);
        sendCLISignal(LumivoService::Command::getDisplay);
        const bool all = identifier.kind == DisplayIdentifier::Kind::all;
        const auto answer = [&](Display& d) -> QJsonObject {
            const DisplayInfo info = service.displayInfo(d);
            if (!properties)
                return info.toJson();
            QJsonObject values = propertyValues(*properties, info);
            // Among several, the values say whose they are.
            if (all)
                values.insert(QStringLiteral("displayName"), info.displayName);
            return values;
        };
        if (!all)
            return success(answer(*display));
        // Every connected display in list order, as `set --all` answers.
        QJsonArray answers;
        for (const DisplayPtr& d : DisplayStore::shared().connectedDisplays())
            answers.append(answer(*d));
        return success(answers);
    });
}

void CLIRequestHandler::handleSet(const Query& query, const Reply& reply)
{
    // Both stay empty unless setProperties returned. Any earlier refusal or thrown error leaves
    // outcome null and is replied below as it stands.
    CommandOutcomePtr outcome;
    std::optional<DisplayIdentifier> target;
    const Payload refused = guarded([&] {
        auto& service = LumivoService::shared();
        const DisplayIdentifier identifier = displayIdentifier(query);
        std::vector<PropertyChange> changes;
        using K = PropertyChange::Kind;
        // A missing key or a value that is not a whole number adds nothing. For example,
        // brightness=50.5 alone ends in "No properties specified to set."
        const auto number = [&](const char* key, K kind) {
            if (const auto value = integerValue(query.value(QLatin1String(key))))
                changes.push_back(PropertyChange::make(kind, *value));
        };
        // Changes are always queued in this fixed order, whatever their order in the URL.
        number("brightness", K::brightness);
        number("contrast", K::contrast);
        number("volume", K::volume);
        if (query.contains(QStringLiteral("input"))) {
            const QString text = query.value(QStringLiteral("input"));
            const auto code = LumivoService::inputSourceCode(text);
            if (!code)
                return failure(LumivoService::unknownInputSourceMessage(text));
            changes.push_back(PropertyChange::make(K::inputSource, *code));
        }
        // Any whole number reaches validation, which refuses what is not a quarter turn.
        number("rotation", K::rotation);
        if (query.contains(QStringLiteral("control_mode"))) {
            const QString text = query.value(QStringLiteral("control_mode"));
            const auto mode = parseControlMode(text);
            if (!mode)
                return failure(requestText("Unknown control mode: %1. Valid: ddc, internal, software, nativelySupported, samsungSmart, lgSmart")
                                   .arg(quotedInput(text)));
            changes.push_back(PropertyChange::controlModeChange(*mode));
        }
        number("xdr_brightness", K::xdrBrightness);
        if (changes.empty())
            return failure(requestText("No properties specified to set."));

        // Thrown service errors here are caught by guarded. outcome and target are only assigned
        // once the call has returned.
        outcome = service.setProperties(changes, identifier, Source::cli);
        target = identifier;
        return success();
    });
    if (!outcome) {
        reply(refused);
        return;
    }
    // The answer waits for the monitors: a write that did not go through is an error, not success.
    answerWhenSettled(outcome, [identifier = *target, reply, weak = std::weak_ptr<CommandOutcome>(outcome)](
                                   const std::optional<LumivoServiceError>& problem) {
        if (problem) {
            // What each display took and what it did not: the others changed all the same.
            Payload payload = failure(problem->message());
            if (const auto settled = weak.lock())
                payload.data = resultsData(*settled, identifier);
            reply(payload);
            return;
        }
        // On success the current state is read again. For all displays it uses Source::untracked,
        // so this read is not tracked as a further CLI command.
        reply(guarded([&] {
            auto& service = LumivoService::shared();
            if (identifier.kind == DisplayIdentifier::Kind::all)
                return success(toArray(service.listDisplays(Source::untracked)));
            return success(service.displayInfo(*service.resolveDisplays(identifier)).toJson());
        }));
    });
}

Payload CLIRequestHandler::handlePresetList(const Query&)
{
    return guarded([] { return success(toArray(LumivoService::shared().listPresets(Source::cli))); });
}

namespace {
// Answers with `payload` once the writes the action caused have settled, or with what kept them from it.
void replyWhenSettled(const CommandOutcomePtr& pending, const CLIRequestHandler::Payload& payload,
                      const CLIRequestHandler::Reply& reply)
{
    // Payload and reply are copied into the callback, so they outlive the handler's frame.
    answerWhenSettled(pending, [payload, reply](const std::optional<LumivoServiceError>& problem) {
        reply(problem ? failure(problem->message()) : payload);
    });
}
} // namespace

void CLIRequestHandler::handlePresetActivate(const Query& query, const Reply& reply)
{
    CommandOutcomePtr pending;
    // Only an immediate activation stores its outcome in pending. A delayed one keeps nothing to
    // wait on, and a refusal leaves pending empty.
    const Payload payload = guarded([&] {
        if (!query.contains(QStringLiteral("name")))
            return failure(requestText("Missing preset name."));
        const QString name = query.value(QStringLiteral("name"));
        const QString delayText = query.value(QStringLiteral("delay"));
        // Accepts "5", "1.5", ".5", "5." and "2e3". Text matching neither pattern, such as "soon",
        // activates the preset at once instead.
        static const QRegularExpression decimal(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?")));
        static const QRegularExpression notFinite(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?(nan|inf|infinity)")),
                                                  QRegularExpression::CaseInsensitiveOption);
        // nan and inf do not match the decimal pattern, so without this check "delay=inf" would
        // fall through to an immediate activation instead of being refused.
        const bool delayNotFinite = query.contains(QStringLiteral("delay")) && notFinite.match(delayText).hasMatch();
        if (query.contains(QStringLiteral("delay")) && (delayNotFinite || decimal.match(delayText).hasMatch())) {
            // Only a finite wait of at most a day is a delay; anything else is refused, not guessed at.
            const double delay = delayNotFinite ? std::numeric_limits<double>::quiet_NaN() : delayText.toDouble();
            // The bounds are inclusive: 0 and 86400 pass, while 86401 or -1 are refused with the
            // original text quoted.
            if (!std::isfinite(delay) || delay < 0 || delay > 86400)
                return failure(LumivoServiceError(LumivoServiceError::Kind::invalidValue,
                                                  requestText("delay must be between 0 and 86400 seconds, got %1").arg(quotedInput(delayText)))
                                   .message());
            LumivoService::shared().activatePreset(name, delay, Source::cli);
        } else {
            pending = LumivoService::shared().activatePreset(name, Source::cli);
        }
        return success();
    });
    replyWhenSettled(pending, payload, reply);
}

Payload CLIRequestHandler::handleScheduleList(const Query&)
{
    return guarded([] { return success(toArray(LumivoService::shared().listSchedules(Source::cli))); });
}

Payload CLIRequestHandler::handleScheduleSetEnabled(const Query& query, bool enabled)
{
    return guarded([&] {
        if (!query.contains(QStringLiteral("id")))
            return failure(requestText("Missing schedule ID."));
        // The change itself is untracked; the enableSchedule or disableSchedule command is
        // recorded next, only if this call did not throw.
        LumivoService::shared().setScheduleEnabled(query.value(QStringLiteral("id")), enabled, Source::untracked);
        sendCLISignal(enabled ? LumivoService::Command::enableSchedule : LumivoService::Command::disableSchedule);
        return success();
    });
}

Payload CLIRequestHandler::handleSyncStatus(const Query&)
{
    return guarded([] { return success(LumivoService::shared().syncStatus(Source::cli).toJson()); });
}

void CLIRequestHandler::handleSyncEnable(const Query& query, const Reply& reply)
{
    CommandOutcomePtr pending;
    const Payload payload = guarded([&] {
        auto& service = LumivoService::shared();
        // The sync status is read right after enabling, untracked, and is the data sent once the
        // copies settle.
        pending = service.enableSync(displayIdentifier(query), Source::cli);
        return success(service.syncStatus(Source::untracked).toJson());
    });
    replyWhenSettled(pending, payload, reply);
}

Payload CLIRequestHandler::handleSyncDisable(const Query&)
{
    return guarded([] {
        // Returns at once; no write is waited for, unlike sync-enable.
        LumivoService::shared().disableSync(Source::cli);
        return success();
    });
}

Payload CLIRequestHandler::handleVersion(const Query&)
{
    // An empty version or build number is written as "unknown", as is the build number when there
    // is no application instance.
    const auto text = [](const QString& value) { return value.isEmpty() ? QStringLiteral("unknown") : value; };
    return success(QJsonObject{{QStringLiteral("appVersion"), text(QCoreApplication::applicationVersion())},
                               {QStringLiteral("buildNumber"), text(QCoreApplication::instance()
                                                                        ? QCoreApplication::instance()->property("buildNumber").toString()
                                                                        : QString())}});
}

namespace {
// A remote key for a smart monitor named by its display name only.
template <typename Send>
Payload remoteCommand(const Query& query, const QString& missingCommand, Send send)
{
    // Takes only the display key, so display_uuid or display_index are ignored and "__all__" is
    // sent as a literal name. A missing display is reported before a missing command.
    return guarded([&] {
        if (!query.contains(QStringLiteral("display")))
            return failure(requestText("Missing display name."));
        if (!query.contains(QStringLiteral("command")))
            return failure(missingCommand);
        send(query.value(QStringLiteral("command")), DisplayIdentifier::byName(query.value(QStringLiteral("display"))));
        return success();
    });
}
} // namespace

Payload CLIRequestHandler::handleSamsung(const Query& query)
{
    return remoteCommand(query, requestText("Missing Samsung command."), [](const QString& command, const DisplayIdentifier& display) {
        LumivoService::shared().sendSamsungCommand(command, display, Source::cli);
    });
}

Payload CLIRequestHandler::handleLG(const Query& query)
{
    return remoteCommand(query, requestText("Missing LG command."), [](const QString& command, const DisplayIdentifier& display) {
        LumivoService::shared().sendLGCommand(command, display, Source::cli);
    });
}

QByteArray CLIRequestHandler::replyDocument(const Payload& payload)
{
    // "error" and "data" appear only when set: failure("x") gives {"success": false, "error":
    // "x"}, success() gives {"success": true}.
    QJsonObject reply{{QStringLiteral("success"), payload.success}};
    if (payload.errorMessage)
        reply.insert(QStringLiteral("error"), *payload.errorMessage);
    if (payload.data)
        reply.insert(QStringLiteral("data"), *payload.data);
    return platform::prettyJson(reply);
}

void CLIRequestHandler::writeResponse(const Payload& payload, const QString& requestID)
{
    // Removal is scheduled only for a file that was written. The notification is posted whether or
    // not the write succeeded.
    const QByteArray bytes = replyDocument(payload);
    // A private new file renamed into place: a file or link someone planted at the reply's name is
    // replaced, never written through. The new file's random name keeps the id from anyone watching
    // /tmp, who could otherwise take the reply's name first. The tool reads the reply at once and
    // deletes it, so it is not synced to the disk.
    if (platform::writeFileAtomically(replyPath(requestID), bytes, platform::Sync::no, QLatin1String(replyTemporaryStem)))
        removeLaterIfUnread(replyPath(requestID), bytes);
    else
        platform::printLine(QStringLiteral("[CLI] Could not write the reply file for request ") + requestID);
    platform::DistributedNotificationCenter::shared().post(notificationName(requestID));
}
