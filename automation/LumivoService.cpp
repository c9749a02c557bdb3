/*
 * Carries out display commands: it finds displays among the connected ones, checks and applies
 * level, input, rotation, control-mode and extra-brightness changes, and sends Samsung and LG
 * remote keys. Each change's result goes into a CommandOutcome that is owned by a shared_ptr, so
 * queued writes can report back into it; it keeps one entry per change, counts the writes it still
 * waits for, and when settleIfDone finds it settled calls its handlers once with every problem
 * joined into one error. setProperties runs all checks before any write, applies inside the
 * store's write watch, registers its telemetry handler and only then closes the outcome.
 */
#include "automation/LumivoService.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/StoredPairing.h"
#include "core/SystemInfo.h"
#include "core/TelemetryStore.h"
#include "core/UltraBrightControl.h"
#include "platform/Defaults.h"
#include "platform/DisplayFacts.h"
#include "platform/SharedInstance.h"
#include "smarttv/LGMessages.h"
#include "smarttv/SamsungMessages.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Every user-facing string here is translated under the LumivoService context, the same one
// InputSourceText.cpp uses for its message.
QString serviceText(const char* text)
{
    return QCoreApplication::translate("LumivoService", text);
}

using Error = LumivoServiceError;
using K = LumivoServiceError::Kind;

// What a control write that could not be made means to the user; none when it is no failure (a level
// that a new control mode cannot take is not one: the display keeps what it holds).
std::optional<QString> writeProblem(ControlWriteStatus status)
{
    // A queued write is judged later, when add's callback stores its settled status; apply turns
    // an unsupported change it asked for into a refusal before it would get here.
    switch (status) {
    case ControlWriteStatus::written:
    case ControlWriteStatus::queued:
    case ControlWriteStatus::skipped:
    case ControlWriteStatus::unsupported:
        return std::nullopt;
    case ControlWriteStatus::noAVService:
        return serviceText("no DDC connection to the monitor was found");
    case ControlWriteStatus::noAudioDevice:
        return serviceText("no audio device plays this display's sound");
    case ControlWriteStatus::noController:
        return serviceText("the smart TV is not set up");
    case ControlWriteStatus::declined:
        return serviceText("the power-off warning has not been accepted");
    case ControlWriteStatus::failed:
        return serviceText("the monitor did not accept the change");
    }
    // Reached only for a value outside the listed statuses.
    return std::nullopt;
}

// Translated words for the '%1 of %2' entry titles and the refusal sentences; controlKey gives the
// untranslated keys for the same controls.
QString controlLabel(ControlType control)
{
    switch (control) {
    case ControlType::brightness:
        return serviceText("brightness");
    case ControlType::contrast:
        return serviceText("contrast");
    case ControlType::volume:
        return serviceText("volume");
    case ControlType::inputSource:
        return serviceText("input source");
    case ControlType::power:
        return serviceText("power");
    }
    return QString();
}

// A control mode as the card's menu names it.
QString controlModeTitle(DisplayType mode)
{
    switch (mode) {
    case DisplayType::internal:
    case DisplayType::nativelySupported:
        return serviceText("Apple Display Protocol");
    case DisplayType::external:
        return serviceText("DDC/CI");
    case DisplayType::software:
        return serviceText("Software Control");
    case DisplayType::samsungSmart:
        return serviceText("Samsung Smart");
    case DisplayType::lgSmart:
        return serviceText("LG Smart");
    }
    return QString();
}

// Why the display's control mode has no way to make a change asked for by name.
QString modeCannot(ControlType control, const Display& display)
{
    // Example: volume on a display in Software Control reads 'the display cannot change its volume
    // in its control mode, Software Control'; input gets its own sentence, 'the display cannot
    // switch inputs in its control mode, DDC/CI'.
    const QString title = controlModeTitle(display.effectiveControlMode());
    if (control == ControlType::inputSource)
        return serviceText("the display cannot switch inputs in its control mode, %1").arg(title);
    return serviceText("the display cannot change its %1 in its control mode, %2").arg(controlLabel(control), title);
}

// The system's own brightness path reaches only the displays it drives: a failure there means the
// monitor is out of its reach, not that it did not answer.
std::optional<QString> outOfReach(const Display& display, ControlWriteStatus status)
{
    // Any status other than failed, and a failure in any other mode, is left to writeProblem; add
    // turns a returned text into a refusal, so the entry reads as unreachable rather than as 'did
    // not accept the change'.
    const DisplayType mode = display.effectiveControlMode();
    if (status != ControlWriteStatus::failed || (mode != DisplayType::internal && mode != DisplayType::nativelySupported))
        return std::nullopt;
    return serviceText("its control mode, %1, has no path to this monitor").arg(controlModeTitle(mode));
}

// The control as the replies' keys name it.
QString controlKey(ControlType control)
{
    switch (control) {
    case ControlType::brightness:
        return QStringLiteral("brightness");
    case ControlType::contrast:
        return QStringLiteral("contrast");
    case ControlType::volume:
        return QStringLiteral("volume");
    case ControlType::inputSource:
        return QStringLiteral("inputSource");
    case ControlType::power:
        return QStringLiteral("power");
    }
    return QString();
}

} // namespace

// A refusal wins over any status; an entry whose queued write has not settled yet has no status
// and therefore no problem.
std::optional<QString> CommandOutcome::problemOf(const Entry& entry)
{
    if (entry.refusal)
        return entry.refusal;
    return entry.status ? writeProblem(*entry.status) : std::nullopt;
}

std::optional<LumivoServiceError> CommandOutcome::failure() const
{
    // Collects every entry's problem, not just the first, as 'what: why' joined with '; ', e.g.
    // 'brightness of Left: the monitor did not accept the change; volume of Left: no audio device
    // plays this display's sound', all under controlNotSupported.
    QStringList problems;
    for (const Entry& entry : m_entries) {
        if (const auto why = problemOf(entry))
            problems.append(serviceText("%1: %2").arg(entry.what, *why));
    }
    if (problems.isEmpty())
        return std::nullopt;
    return Error(K::controlNotSupported, problems.join(QStringLiteral("; ")));
}

std::vector<CommandOutcome::DisplayResult> CommandOutcome::displayResults() const
{
    // Groups entries by display UUID in the order displays first appear; displays without a UUID
    // share the empty key. A failing entry adds its control key and reason to failed, a known
    // status other than unsupported adds the key to changed at most once, and a still-pending
    // write shows in neither.
    std::vector<DisplayResult> results;
    for (const Entry& entry : m_entries) {
        auto result = std::find_if(results.begin(), results.end(),
                                   [&](const DisplayResult& r) { return r.uuid == entry.displayUUID; });
        if (result == results.end()) {
            results.push_back({entry.displayUUID, {}, {}});
            result = results.end() - 1;
        }
        if (const auto why = problemOf(entry))
            result->failed.append({entry.control, *why});
        else if (entry.status && *entry.status != ControlWriteStatus::unsupported && !result->changed.contains(entry.control))
            result->changed.append(entry.control);
    }
    return results;
}

void CommandOutcome::whenSettled(Handler handler)
{
    // After the outcome has announced, a new handler is called at once instead of being stored,
    // with the failure worked out again from the entries.
    if (m_announced) {
        handler(failure());
        return;
    }
    m_handlers.push_back(std::move(handler));
}

void CommandOutcome::add(ControlType control, const Display& display, ControlWriteStatus status,
                         const WriteOutcomePtr& queued)
{
    // A failed write through the system's own path is recorded as a refusal with the out-of-reach
    // reason instead of as a status.
    if (const auto why = outOfReach(display, status)) {
        refuse(control, display, *why);
        return;
    }
    m_entries.push_back({serviceText("%1 of %2").arg(controlLabel(control), display.name()), controlKey(control),
                         display.displayUUID().value_or(QString()), std::nullopt});
    // The status is final unless the write is queued and a pending outcome was handed back; then
    // the entry stays without status until the callback fills it in. A known status that comes
    // with a pending outcome keeps its status, but the command still waits for it.
    const bool known = status != ControlWriteStatus::queued || !queued;
    if (known)
        m_entries.back().status = status;
    if (!queued)
        return;
    ++m_waiting;
    // The callback holds a shared pointer, so the outcome must already be owned by a shared_ptr
    // and stays alive until every write reports; it keeps the entry's index rather than a
    // reference, because later push_backs may move the vector's storage.
    queued->onSettled([self = shared_from_this(), index = m_entries.size() - 1, known](ControlWriteStatus settled) {
        if (!known)
            self->m_entries[index].status = settled;
        --self->m_waiting;
        self->settleIfDone();
    });
}

void CommandOutcome::waitFor(const WriteOutcomePtr& pending)
{
    // A null pending outcome means nothing was written and adds no wait; otherwise only the count
    // matters and the settled status is ignored.
    if (!pending)
        return;
    ++m_waiting;
    pending->onSettled([self = shared_from_this()](ControlWriteStatus) {
        --self->m_waiting;
        self->settleIfDone();
    });
}

void CommandOutcome::refuse(ControlType control, const Display& display, const QString& why)
{
    refuse(controlLabel(control), controlKey(control), display, why);
}

// A refused entry has a reason and no status, so problemOf always reports it and it never counts
// as changed.
void CommandOutcome::refuse(const QString& label, const QString& key, const Display& display, const QString& why)
{
    m_entries.push_back({serviceText("%1 of %2").arg(label, display.name()), key, display.displayUUID().value_or(QString()),
                         std::nullopt, why});
}

void CommandOutcome::close()
{
    // Marks that no more entries follow and checks at once, so a command with nothing left to wait
    // for can be answered inside this call.
    m_closed = true;
    settleIfDone();
}

void CommandOutcome::settleIfDone()
{
    // m_announced makes the handlers run at most once, even when several write callbacks reach
    // this point.
    if (!isSettled() || m_announced)
        return;
    m_announced = true;
    const auto result = failure();
    // Handlers are moved out first, so one that calls whenSettled meets m_announced and is
    // answered directly instead of changing the list being walked; clear() puts the moved-from
    // vector in a known empty state.
    const std::vector<Handler> handlers = std::move(m_handlers);
    m_handlers.clear();
    for (const Handler& handler : handlers)
        handler(result);
}

void answerWhenSettled(const CommandOutcomePtr& outcome, CommandOutcome::Handler answer)
{
    // No outcome means there is nothing to wait for, and it is answered at once as a success.
    if (!outcome) {
        answer(std::nullopt);
        return;
    }
    outcome->whenSettled(std::move(answer));
}

// Text for the displayNotFound error when nothing matches, e.g. "name 'Left'" or 'index 4'; names
// and UUIDs go through quotedInput.
QString DisplayIdentifier::description() const
{
    switch (kind) {
    case Kind::name:
        return QStringLiteral("name '%1'").arg(quotedInput(text));
    case Kind::uuid:
        return QStringLiteral("UUID '%1'").arg(quotedInput(text));
    case Kind::displayID:
        return QStringLiteral("display ID '%1'").arg(number);
    case Kind::index:
        return QStringLiteral("index %1").arg(number);
    case Kind::all:
        return QStringLiteral("all displays");
    }
    return QString();
}

LumivoService& LumivoService::shared()
{
    return platform::SharedInstance<LumivoService>::get();
}

// untracked has no text; trackCommand returns before asking for it.
QString LumivoService::sourceText(Source source)
{
    switch (source) {
    case Source::cli:
        return QStringLiteral("cli");
    case Source::appIntent:
        return QStringLiteral("app_intent");
    case Source::controlCenter:
        return QStringLiteral("control_center");
    case Source::untracked:
        break;
    }
    return QString();
}

QString LumivoService::commandText(Command command)
{
    // Indexed by the Command value, so the 23 strings must stay in the enum's order, and a new
    // command needs its string at the same position.
    static const std::array<const char*, 23> texts{
        "list_displays",   "find_displays",  "get_display",       "get_display_details", "get_display_value",
        "set_properties",  "set_brightness", "set_contrast",      "set_volume",          "set_input_source",
        "set_rotation",    "set_control_mode", "set_ultrabright", "list_presets",        "activate_preset",
        "list_schedules",  "enable_schedule", "disable_schedule", "get_sync_status",     "enable_sync",
        "disable_sync",    "send_samsung_command", "send_lg_command"};
    return QString::fromLatin1(texts[size_t(command)]);
}

void LumivoService::trackCommand(Command command, Source source)
{
    // setInputSource passes untracked to setProperties and records its own command afterwards, so
    // one success sends one event.
    if (source == Source::untracked)
        return;
    TelemetryStore::shared().send(QStringLiteral("lumivo_service_command"),
                                  {{QStringLiteral("source"), sourceText(source)}, {QStringLiteral("action"), commandText(command)}});
}

LumivoService::Command LumivoService::commandForChanges(const std::vector<PropertyChange>& changes)
{
    // Zero or several changes count as set_properties. A single change maps by its offset from
    // setBrightness, which relies on PropertyChange::Kind following the order of the set_ commands
    // in commandText.
    if (changes.size() != 1)
        return Command::setProperties;
    return Command(int(Command::setBrightness) + int(changes.front().kind));
}

namespace {
// The name a level goes by in the range error; none for what is not a level.
const char* levelLabel(PropertyChange::Kind kind)
{
    // Doubles as the test for what a level is: validate skips kinds that get nullptr here, and
    // outOfRange is called only for kinds that have a name.
    switch (kind) {
    case PropertyChange::Kind::brightness:
        return "brightness";
    case PropertyChange::Kind::contrast:
        return "contrast";
    case PropertyChange::Kind::volume:
        return "volume";
    case PropertyChange::Kind::xdrBrightness:
        return "XDR brightness";
    case PropertyChange::Kind::rotation:
    case PropertyChange::Kind::inputSource:
    case PropertyChange::Kind::controlMode:
        break;
    }
    return nullptr;
}

Error outOfRange(PropertyChange::Kind kind, const QString& given)
{
    return Error(K::invalidValue, serviceText("%1 must be between 0 and 100, got %2").arg(serviceText(levelLabel(kind)), given));
}
} // namespace

void LumivoService::validate(const std::vector<PropertyChange>& changes)
{
    // Runs before any display is touched, so one bad value refuses the whole command. Rotation
    // takes only the four right angles; levels take 0 to 100 inclusive, so brightness 101 gives
    // 'brightness must be between 0 and 100, got 101'. Input source and control mode are not
    // checked here.
    for (const PropertyChange& change : changes) {
        if (change.kind == PropertyChange::Kind::rotation) {
            if (change.value != 0 && change.value != 90 && change.value != 180 && change.value != 270)
                throw Error(K::invalidValue, serviceText("Rotation must be 0, 90, 180, or 270 degrees"));
            continue;
        }
        if (!levelLabel(change.kind))
            continue;
        if (change.value < 0 || change.value > 100)
            throw outOfRange(change.kind, QString::number(change.value));
    }
}

qint64 LumivoService::levelFromNumber(PropertyChange::Kind kind, double value)
{
    // Checked before converting: a number too large for an integer, or none at all, is refused, not wrapped.
    if (!std::isfinite(value) || value < 0 || value > 100)
        throw outOfRange(kind, QString::number(value));
    // The cast truncates toward zero: 55.9 becomes 55 and 0.4 becomes 0.
    return qint64(value);
}

DisplayPtr LumivoService::resolveDisplays(const DisplayIdentifier& identifier)
{
    // Only connected displays are searched, and each kind below stops at its first match, so two
    // displays with the same shown name resolve to the one listed first.
    const QList<DisplayPtr> displays = DisplayStore::shared().connectedDisplays();
    switch (identifier.kind) {
    case DisplayIdentifier::Kind::name:
        for (const DisplayPtr& d : displays) {
            if (localizedCaseInsensitiveCompare(shownDisplayName(*d), identifier.text) == 0)
                return d;
        }
        break;
    case DisplayIdentifier::Kind::uuid:
        // UUID text is hexadecimal: a lower-case copy names the same display.
        for (const DisplayPtr& d : displays)
            if (const auto uuid = d->displayUUID(); uuid && uuid->compare(identifier.text, Qt::CaseInsensitive) == 0)
                return d;
        break;
    case DisplayIdentifier::Kind::displayID:
        // The ID is widened to qint64 before comparing, so a negative identifier never matches.
        for (const DisplayPtr& d : displays)
            if (qint64(d->id()) == identifier.number)
                return d;
        break;
    case DisplayIdentifier::Kind::index:
        // With three displays, index 5 throws 'Index 5 out of range (0-2)'.
        if (identifier.number >= 0 && identifier.number < displays.size())
            return displays[qsizetype(identifier.number)];
        throw Error(K::displayNotFound,
                    serviceText("Index %1 out of range (0-%2)").arg(identifier.number).arg(displays.size() - 1));
    // Here all resolves only to the first display; setProperties and refuseExtraBrightnessWithout
    // handle all themselves and call this only for the other kinds.
    case DisplayIdentifier::Kind::all:
        if (!displays.isEmpty())
            return displays.front();
        throw Error(K::displayNotFound, serviceText("No displays connected"));
    }
    // Reached when a name, UUID or display ID matched no connected display.
    throw Error(K::displayNotFound, identifier.description());
}

void LumivoService::apply(const std::vector<PropertyChange>& changes, Display& display, CommandOutcome& outcome)
{
    DisplayStore& store = DisplayStore::shared();
    for (const PropertyChange& change : changes) {
        // Level and rotation values have already passed validate, so the int cast keeps them
        // whole.
        const int value = int(change.value);
        // Reset for each change; the write call fills it before record's body runs, because that
        // call is evaluated as record's argument, so add sees only this change's pending write.
        WriteOutcomePtr queued;
        // A change asked for that the display's control mode has no way to make is refused, with why.
        const auto record = [&](ControlType control, ControlWriteStatus status) {
            // Every other status, failures included, goes to add, which may still turn a failure
            // into an out-of-reach refusal.
            if (status == ControlWriteStatus::unsupported)
                outcome.refuse(control, display, modeCannot(control, display));
            else
                outcome.add(control, display, status, queued);
        };
        switch (change.kind) {
        case PropertyChange::Kind::brightness:
        case PropertyChange::Kind::contrast:
        case PropertyChange::Kind::volume: {
            const ControlType control = change.kind == PropertyChange::Kind::brightness ? ControlType::brightness
                : change.kind == PropertyChange::Kind::contrast                        ? ControlType::contrast
                                                                                       : ControlType::volume;
            record(control, display.changeControl(control, value, &queued));
            break;
        }
        case PropertyChange::Kind::inputSource:
            record(ControlType::inputSource, store.setControlValue(ControlType::inputSource, display, value, false, &queued));
            break;
        case PropertyChange::Kind::rotation:
            // Rotation is written straight to the store and leaves no entry, so it can neither
            // fail the outcome nor show as changed.
            store.setRotation(display.id(), value);
            break;
        case PropertyChange::Kind::controlMode:
            // A control mode that cannot be saved throws out of apply instead of becoming an
            // entry.
            applyControlMode(display, change.mode, &outcome);
            break;
        case PropertyChange::Kind::xdrBrightness:
            // Among all displays, those without extra brightness keep theirs at 0.
            if (display.xdrBrightness() == value || !UltraBrightControl::shared().isEligible(display))
                break;
            // Below full brightness a level would only boost a dimmed panel (the brightness asked in the
            // same command is already in place).
            if (value >= 1 && display.brightness() < 100) {
                // With brightness at 80, a request for 20 is refused with '... and the brightness
                // is 80'; a request for 0 is never refused by this test.
                outcome.refuse(serviceText("XDR brightness"), QStringLiteral("xdrBrightness"), display,
                               serviceText("extra brightness lives only above full brightness, and the brightness is %1")
                                   .arg(display.brightness()));
                break;
            }
            // Set directly, with no status or pending write, so it leaves no entry and does not
            // show in the changed list.
            display.setXdrBrightness(value);
            break;
        }
    }
    // One change signal per display, after all of its changes.
    Q_EMIT store.onChange();
}

void LumivoService::refuseExtraBrightnessWithout(const std::vector<PropertyChange>& changes,
                                                const std::vector<DisplayIdentifier>& identifiers)
{
    // Runs before anything is written, so a command asking extra brightness of a display without
    // it changes nothing at all.
    if (std::none_of(changes.begin(), changes.end(),
                     [](const PropertyChange& c) { return c.kind == PropertyChange::Kind::xdrBrightness; }))
        return;
    UltraBrightControl& ultraBright = UltraBrightControl::shared();
    for (const DisplayIdentifier& identifier : identifiers) {
        // For all, only a set of connected displays in which none is eligible is refused; a mix
        // passes because apply skips the ineligible ones, and an empty list is left for
        // setProperties to report.
        if (identifier.kind == DisplayIdentifier::Kind::all) {
            const QList<DisplayPtr> displays = DisplayStore::shared().connectedDisplays();
            if (!displays.isEmpty()
                && std::none_of(displays.begin(), displays.end(), [&](const DisplayPtr& d) { return ultraBright.isEligible(*d); }))
                throw Error(K::controlNotSupported, serviceText("XDR brightness: no connected display has extra brightness"));
            continue;
        }
        // A named display that cannot be found throws displayNotFound here already, before any
        // write.
        const DisplayPtr display = resolveDisplays(identifier);
        if (!ultraBright.isEligible(*display))
            throw Error(K::controlNotSupported,
                        serviceText("XDR brightness of %1: this display has no extra brightness").arg(display->name()));
    }
}

CommandOutcomePtr LumivoService::setProperties(const std::vector<PropertyChange>& changes,
                                               const std::vector<DisplayIdentifier>& identifiers, Source source,
                                               std::optional<Command> command)
{
    validate(changes);
    refuseExtraBrightnessWithout(changes, identifiers);
    // A display that cannot take a change does not keep the others from getting it; the first
    // failure is the answer once all are done.
    auto outcome = std::make_shared<CommandOutcome>();
    // Each display the command names takes its values once: sync copies none onto them, whatever the
    // order (a host among them still leads the displays left out).
    std::set<uint32_t> named;
    // named feeds withoutSyncCopiesTo; an identifier that does not resolve is left out here and
    // throws when its turn comes in the loop below.
    for (const DisplayIdentifier& identifier : identifiers) {
        if (identifier.kind == DisplayIdentifier::Kind::all) {
            for (const DisplayPtr& d : DisplayStore::shared().connectedDisplays())
                named.insert(d->id());
            continue;
        }
        try {
            named.insert(resolveDisplays(identifier)->id());
        } catch (const LumivoServiceError&) {
            // Refused below, in its turn.
        }
    }
    // The answer comes once every write the command caused, sync copies included, has landed or failed.
    outcome->waitFor(DisplayStore::shared().watchWrites([&] {
        DisplayStore::shared().withoutSyncCopiesTo(named, [&] {
            for (const DisplayIdentifier& identifier : identifiers) {
                if (identifier.kind == DisplayIdentifier::Kind::all) {
                    const QList<DisplayPtr> displays = DisplayStore::shared().connectedDisplays();
                    if (displays.isEmpty())
                        throw Error(K::displayNotFound, serviceText("No displays connected"));
                    for (const DisplayPtr& d : displays)
                        apply(changes, *d, *outcome);
                } else {
                    apply(changes, *resolveDisplays(identifier), *outcome);
                }
            }
        });
    }));
    // Without an explicit command, telemetry names it from the changes: a lone brightness change
    // reports set_brightness, several changes set_properties.
    const Command reported = command.value_or(commandForChanges(changes));
    // Registered before close, so it runs whether the outcome settles inside close or later from a
    // write callback.
    outcome->whenSettled([this, reported, source](const std::optional<LumivoServiceError>& failure) {
        if (!failure)
            trackCommand(reported, source);
    });
    // Closing last lets the outcome announce only after every entry and the write watch have been
    // added.
    outcome->close();
    return outcome;
}

CommandOutcomePtr LumivoService::setProperties(const std::vector<PropertyChange>& changes,
                                               const DisplayIdentifier& identifier, Source source,
                                               std::optional<Command> command)
{
    // A single identifier is the one-element case of the list form.
    return setProperties(changes, std::vector<DisplayIdentifier>{identifier}, source, command);
}

CommandOutcomePtr LumivoService::setInputSource(const QString& text, const DisplayIdentifier& identifier, Source source)
{
    // The text may be a decimal code, a port name like hdmi1 or a title like 'HDMI 1'; anything
    // else is refused before any display is looked up, with the known names in the message.
    const auto code = inputSourceCode(text);
    if (!code)
        throw Error(K::invalidValue, unknownInputSourceMessage(text));
    // untracked keeps setProperties from recording set_properties; the handler below records
    // set_input_source with the caller's source, once, on success.
    CommandOutcomePtr outcome =
        setProperties({PropertyChange::make(PropertyChange::Kind::inputSource, *code)}, identifier, Source::untracked);
    outcome->whenSettled([this, source](const std::optional<LumivoServiceError>& failure) {
        if (!failure)
            trackCommand(Command::setInputSource, source);
    });
    return outcome;
}

DisplayInfo LumivoService::displayInfo(Display& display)
{
    // The preference record, when there is one, decides the shown name, the control mode and which
    // controls are shown; without it the control mode is the display's type and all three controls
    // count as shown.
    const auto record = DisplayPreferencesStore::shared().preference(display);
    DisplayInfo info;
    info.uuid = display.displayUUID().value_or(QString());
    info.name = display.name();
    info.displayName = shownDisplayName(record, display.name());
    info.type = DisplayTypes::rawValue(display.type());
    info.controlMode = DisplayTypes::rawValue(record ? record->preferredControlMode : display.type());
    info.isBuiltin = platform::displays::isBuiltIn(display.id());
    info.brightness = display.brightness();
    info.contrast = display.contrast();
    info.volume = display.volume();
    info.xdrBrightness = display.xdrBrightness();
    info.maxBrightness = display.maxBrightess;
    info.maxContrast = display.maxContrast;
    info.maxVolume = display.maxVolume;
    // A code the input table does not know still shows, titled 'Unknown (200)' for code 200.
    if (display.inputSource) {
        const int code = *display.inputSource;
        const auto source = DisplayInputSources::fromRawValue(code);
        info.inputSource = InputSourceInfo{code, source ? DisplayInputSources::title(*source)
                                                        : QStringLiteral("Unknown (%1)").arg(code)};
    }
    info.supportsUltraBright = UltraBrightControl::shared().isEligible(display);
    info.hasSamsungSmartControl = hasPairedSamsungSet(display, record);
    info.hasLGSmartControl = hasPairedLGSet(display, record);
    info.showsBrightnessControl = record ? record->showsBrightnessControl : true;
    info.showsContrastControl = record ? record->showsContrastControl : true;
    info.showsVolumeControl = record ? record->showsVolumeControl : true;
    return info;
}

std::vector<DisplayInfo> LumivoService::listDisplays(Source source)
{
    // Recorded before listing, whatever the number of displays.
    trackCommand(Command::listDisplays, source);
    std::vector<DisplayInfo> infos;
    for (const DisplayPtr& d : DisplayStore::shared().connectedDisplays())
        infos.push_back(displayInfo(*d));
    return infos;
}

QString LumivoService::unavailable(const QString& what)
{
    return serviceText("%1 is not available in this version of Lumivo").arg(what);
}

namespace {

// word is matched after the caller's text is lower-cased and its separators dropped; key is the
// name handed to the smarttv lookup.
struct CommandWord {
    const char* word;
    const char* key;
};

const std::vector<CommandWord>& samsungWords()
{
    // The first HDMI input is the bare word hdmi; hdmi2 to hdmi5 map to the key one lower,
    // KEY_HDMI1 to KEY_HDMI4. The table's order is the order of the list shown in error messages.
    static const std::vector<CommandWord> words{
        {"volumeup", "KEY_VOLUP"},   {"volumedown", "KEY_VOLDOWN"}, {"mute", "KEY_MUTE"},
        {"allsources", "KEY_SOURCE"}, {"hdmi", "KEY_HDMI"},          {"hdmi2", "KEY_HDMI1"},
        {"hdmi3", "KEY_HDMI2"},      {"hdmi4", "KEY_HDMI3"},        {"hdmi5", "KEY_HDMI4"},
        {"channelup", "KEY_CHUP"},   {"channeldown", "KEY_CHDOWN"}, {"up", "KEY_UP"},
        {"down", "KEY_DOWN"},        {"left", "KEY_LEFT"},          {"right", "KEY_RIGHT"},
        {"enter", "KEY_ENTER"},      {"return", "KEY_RETURN"},      {"menu", "KEY_MENU"},
        {"home", "KEY_HOME"},        {"power", "KEY_POWER"},        {"brightnessup", "KEY_BRIGHTNESSUP"},
        {"brightnessdown", "KEY_BRIGHTNESSDOWN"}, {"contrastup", "KEY_CONTRASTUP"}, {"contrastdown", "KEY_CONTRASTDOWN"},
    };
    return words;
}

const std::vector<CommandWord>& lgWords()
{
    // Several words share a key (ok and enter, return and back, sources and refreshsources), and
    // all of them appear in the list users are shown.
    static const std::vector<CommandWord> words{
        {"volumeup", "volumeUp"},   {"volumedown", "volumeDown"},   {"mute", "mute"},
        {"power", "power"},         {"up", "up"},                   {"down", "down"},
        {"left", "left"},           {"right", "right"},             {"enter", "enter"},
        {"ok", "enter"},            {"back", "back"},               {"return", "back"},
        {"menu", "menu"},           {"home", "home"},               {"info", "info"},
        {"channelup", "channelUp"}, {"channeldown", "channelDown"}, {"play", "play"},
        {"pause", "pause"},         {"stop", "stop"},               {"rewind", "rewind"},
        {"fastforward", "fastForward"}, {"refreshsources", "refreshSources"}, {"sources", "refreshSources"},
    };
    return words;
}

QStringList wordsOf(const std::vector<CommandWord>& table)
{
    QStringList words;
    for (const CommandWord& w : table)
        words.append(QString::fromLatin1(w.word));
    return words;
}

QString userVisibleName(const Display& display)
{
    return shownDisplayName(display);
}

} // namespace

const QStringList& LumivoService::samsungCommands()
{
    // Built on first use and kept until the program ends.
    static const QStringList words = wordsOf(samsungWords());
    return words;
}

const QStringList& LumivoService::lgCommands()
{
    static const QStringList words = wordsOf(lgWords());
    return words;
}

std::optional<SamsungRemoteKey> LumivoService::samsungKey(const QString& word)
{
    // Lower-cased with hyphens and underscores dropped, so 'Volume-Up' and 'volume_up' both find
    // volumeup; spaces are kept, unlike in lgKey.
    QString folded = word.toLower();
    folded.remove(QLatin1Char('-'));
    folded.remove(QLatin1Char('_'));
    for (const CommandWord& w : samsungWords()) {
        if (folded == QLatin1String(w.word))
            return smarttv::samsungRemoteKeyFromName(QString::fromLatin1(w.key));
    }
    // Outside the table the text is tried as a key name itself, upper-cased with hyphens turned
    // into underscores, then with KEY_ in front: 'source' is looked up as SOURCE, then as
    // KEY_SOURCE.
    QString upper = word.toUpper();
    upper.replace(QLatin1Char('-'), QLatin1Char('_'));
    if (const auto key = smarttv::samsungRemoteKeyFromName(upper))
        return key;
    return smarttv::samsungRemoteKeyFromName(QStringLiteral("KEY_") + upper);
}

std::optional<LGRemoteKey> LumivoService::lgKey(const QString& word)
{
    // Spaces are dropped as well, so 'channel up' finds channelup.
    QString folded = word.toLower();
    for (const QChar drop : {QLatin1Char('-'), QLatin1Char('_'), QLatin1Char(' ')})
        folded.remove(drop);
    for (const CommandWord& w : lgWords()) {
        if (folded == QLatin1String(w.word))
            return smarttv::lgRemoteKeyFromName(QString::fromLatin1(w.key));
    }
    // Outside the table the caller's own text is looked up unchanged.
    return smarttv::lgRemoteKeyFromName(word);
}

std::optional<QString> LumivoService::lgInputSourceID(const QString& command)
{
    // Prefixes match in any letter case: 'Input: HDMI_1' gives HDMI_1, while 'source:' with
    // nothing after it gives none, and the command is then tried as a key word.
    const QString lower = command.toLower();
    for (const char* prefix : {"source:", "source=", "input:", "input="}) {
        const QLatin1String p(prefix);
        if (!lower.startsWith(p))
            continue;
        // Dropped by length from the unchanged command, so the id keeps the caller's letter case.
        const QString id = command.mid(p.size()).trimmed();
        if (id.isEmpty())
            return std::nullopt;
        return id;
    }
    return std::nullopt;
}

void LumivoService::sendSamsungCommand(const QString& command, const DisplayIdentifier& identifier, Source source)
{
    // The display and its controller are checked before the command word, and the word before the
    // connection, so each error names the first thing that is wrong.
    const DisplayPtr display = resolveDisplays(identifier);
    const auto controller = display->samsungController();
    // A display without a Samsung controller throws samsungNotAvailable carrying only its shown
    // name.
    if (!controller)
        throw Error(K::samsungNotAvailable, userVisibleName(*display));
    const auto key = samsungKey(command);
    if (!key)
        throw Error(K::invalidValue, serviceText("Unknown Samsung command: %1. Valid commands: %2")
                                         .arg(quotedInput(command), samsungCommands().join(QStringLiteral(", "))));
    // A key for a set that cannot take it would be lost while the tool reported success.
    if (const auto reason = controller->notReadyReason())
        throw Error(K::notConnected,
                    serviceText("The Samsung set of %1 is not connected: %2.").arg(userVisibleName(*display), *reason));
    controller->sendKey(*key);
    trackCommand(Command::sendSamsungCommand, source);
}

void LumivoService::sendLGCommand(const QString& command, const DisplayIdentifier& identifier, Source source)
{
    const DisplayPtr display = resolveDisplays(identifier);
    const auto controller = display->lgController();
    // A display without an LG controller is reported as invalidValue, not under a kind of its own.
    if (!controller)
        throw Error(K::invalidValue, serviceText("LG Smart control is not available for %1.").arg(userVisibleName(*display)));
    // An input prefix takes precedence: 'source:home' selects an input called home rather than
    // pressing the home key.
    const auto inputID = lgInputSourceID(command);
    std::optional<LGRemoteKey> key;
    if (!inputID) {
        key = lgKey(command);
        if (!key)
            throw Error(K::invalidValue, serviceText("Unknown LG command: %1. Valid commands: %2")
                                             .arg(quotedInput(command), (lgCommands() + QStringList{QStringLiteral("source:<input-id>")})
                                                               .join(QStringLiteral(", "))));
    }
    if (const auto reason = controller->notReadyReason())
        throw Error(K::notConnected, serviceText("The LG set of %1 is not connected: %2.").arg(userVisibleName(*display), *reason));
    if (inputID)
        controller->selectInputSource(*inputID);
    else
        controller->sendKey(*key);
    trackCommand(Command::sendLGCommand, source);
}

LumivoServiceError LumivoService::notSaved(const QString& what, const QString& why)
{
    // An empty reason becomes the general 'the settings could not be written'.
    return Error(K::notSaved, serviceText("%1 could not be saved: %2")
                                  .arg(what, why.isEmpty() ? serviceText("the settings could not be written") : why));
}

void LumivoService::applyControlMode(Display& display, DisplayType mode, CommandOutcome* outcome)
{
    const auto refused = [&display](const QString& why) {
        return notSaved(serviceText("The control mode of %1").arg(userVisibleName(display)), why);
    };
    DisplayStore& store = DisplayStore::shared();
    // The store's own object of the display; one outside its list is only borrowed for this call.
    DisplayPtr target(DisplayPtr(), &display);
    for (const DisplayPtr& d : store.connectedDisplays())
        if (d.get() == &display)
            target = d;
    const DisplayStore::ControlModeChange change = store.changeControlMode(target, mode);
    switch (change.result) {
    // A preference key with no record afterwards means the record could not be written, so the
    // defaults' last write failure is reported; without a key the call ends quietly and reports no
    // levels.
    case DisplayStore::ControlModeChange::Result::noPreference:
        // A display with a UUID is given a record, unless it could not be stored.
        if (display.preferenceKey())
            throw refused(platform::DefaultsDomain::lastWriteFailure());
        return;
    case DisplayStore::ControlModeChange::Result::notSaved:
        throw refused(change.saveFailure);
    // Only a stored change goes on to report levels; a level added with a settled pointer keeps
    // the outcome waiting for that write.
    case DisplayStore::ControlModeChange::Result::stored:
        break;
    }
    // What the new path took of the levels shown, and what it did not.
    if (outcome)
        for (const auto& level : change.levels)
            outcome->add(level.control, display, level.status, level.settled);
}
