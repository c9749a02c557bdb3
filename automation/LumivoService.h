#pragma once

#include "automation/ServicePayloads.h"
#include "core/ControlWrite.h"
#include "core/Display.h"
#include "core/SmartTVControllers.h"
#include "presets/Schedule.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

// Names the target display of a command.
struct DisplayIdentifier {
    enum class Kind { name, uuid, displayID, index, all };
    Kind kind = Kind::all;
    QString text;      // name or UUID
    qint64 number = 0; // display ID or index

    static DisplayIdentifier byName(QString name) { return {Kind::name, std::move(name), 0}; }
    static DisplayIdentifier byUUID(QString uuid) { return {Kind::uuid, std::move(uuid), 0}; }
    static DisplayIdentifier byDisplayID(uint32_t id) { return {Kind::displayID, QString(), qint64(id)}; }
    static DisplayIdentifier byIndex(qint64 index) { return {Kind::index, QString(), index}; }
    static DisplayIdentifier allDisplays() { return {Kind::all, QString(), 0}; }
    // "name '<name>'", "UUID '<uuid>'", "display ID '<id>'", "index <n>", "all displays".
    QString description() const;
};

// One requested change of one property.
struct PropertyChange {
    enum class Kind { brightness, contrast, volume, inputSource, rotation, controlMode, xdrBrightness };
    Kind kind = Kind::brightness;
    qint64 value = 0;            // every kind but controlMode
    DisplayType mode = DisplayType::external; // controlMode

    static PropertyChange make(Kind kind, qint64 value) { return {kind, value, DisplayType::external}; }
    static PropertyChange controlModeChange(DisplayType mode) { return {Kind::controlMode, 0, mode}; }
};

// What the control writes of one command came to. A write handed to a transfer queue finishes later
// (bounded by its transfer's retries); the outcome is known once every such write has. What a display's
// control mode cannot do is not a failure. Main thread only.
class CommandOutcome : public std::enable_shared_from_this<CommandOutcome> {
public:
    using Handler = std::function<void(const std::optional<LumivoServiceError>& failure)>;

    bool isSettled() const { return m_closed && m_waiting == 0; }
    // Every failure in the order the writes were made, in one error; none when every write went through.
    std::optional<LumivoServiceError> failure() const;

    // What the writes to one display came to: the controls it took, and those it did not with why
    // (a level that a mode change's new path cannot take is in neither list).
    struct DisplayResult {
        QString uuid;
        QStringList changed;
        QList<QPair<QString, QString>> failed; // control, reason
    };
    // One entry per display written, in the order they were written.
    std::vector<DisplayResult> displayResults() const;
    // Runs `handler` once settled; at once when it already is.
    void whenSettled(Handler handler);

    // The service's side: one entry per write, then close once no more follow. A status other than
    // `queued` is what the write came to; `queued`, given with it, still settles before the outcome does.
    void add(ControlType control, const Display& display, ControlWriteStatus status, const WriteOutcomePtr& queued);
    // Waits for `pending` too (writes the command set in motion that are no entry of their own: sync
    // copies, resets of a mode change).
    void waitFor(const WriteOutcomePtr& pending);
    // A change the display refused without a write, with why.
    void refuse(ControlType control, const Display& display, const QString& why);
    // The same for what is no control write (extra brightness): `label` names it in the error, `key` in the reply.
    void refuse(const QString& label, const QString& key, const Display& display, const QString& why);
    void close();

private:
    struct Entry {
        QString what; // "brightness of DELL U2720Q"
        QString control; // "brightness"
        QString displayUUID;
        std::optional<ControlWriteStatus> status;
        std::optional<QString> refusal;
    };
    static std::optional<QString> problemOf(const Entry& entry);
    void settleIfDone();

    std::vector<Entry> m_entries;
    int m_waiting = 0;
    bool m_closed = false;
    bool m_announced = false;
    std::vector<Handler> m_handlers;
};
using CommandOutcomePtr = std::shared_ptr<CommandOutcome>;

// How a command that changes something is answered, whoever asked (the tool, an action): once every
// write it caused has landed or failed, with what they came to. A write that fails settles too, so no
// answer waits for ever. Without an outcome (the change was put off till later) the answer comes at once.
void answerWhenSettled(const CommandOutcomePtr& outcome, CommandOutcome::Handler answer);

// The one command layer behind the command line, the Shortcuts actions and the widget's links.
// Every operation runs on the main thread and fails by throwing LumivoServiceError.
class LumivoService {
public:
    enum class Source { cli, appIntent, controlCenter, untracked };
    enum class Command {
        listDisplays, findDisplays, getDisplay, getDisplayDetails, getDisplayValue, setProperties, setBrightness,
        setContrast, setVolume, setInputSource, setRotation, setControlMode, setUltrabright, listPresets,
        activatePreset, listSchedules, enableSchedule, disableSchedule, getSyncStatus, enableSync, disableSync,
        sendSamsungCommand, sendLGCommand,
    };

    static LumivoService& shared();
    static QString sourceText(Source source);
    static QString commandText(Command command);

    void trackCommand(Command command, Source source);
    static Command commandForChanges(const std::vector<PropertyChange>& changes);
    void validate(const std::vector<PropertyChange>& changes);
    // A level (brightness, contrast, volume, extra brightness) given as a number, as a whole number:
    // the fraction is dropped. What is not finite or lies outside 0 to 100 throws the range error.
    static qint64 levelFromNumber(PropertyChange::Kind kind, double value);
    DisplayPtr resolveDisplays(const DisplayIdentifier& identifier);
    // Applies the changes in order, recording what each control write came to in `outcome`.
    void apply(const std::vector<PropertyChange>& changes, Display& display, CommandOutcome& outcome);
    // Validates, applies to every display named, and reports the command once the writes went through.
    // Invalid values and unknown displays throw; what the writes came to is the returned outcome, which
    // the caller waits for before it answers.
    [[nodiscard]] CommandOutcomePtr setProperties(const std::vector<PropertyChange>& changes,
                                                  const std::vector<DisplayIdentifier>& identifiers, Source source,
                                                  std::optional<Command> command = std::nullopt);
    [[nodiscard]] CommandOutcomePtr setProperties(const std::vector<PropertyChange>& changes,
                                                  const DisplayIdentifier& identifier, Source source,
                                                  std::optional<Command> command = std::nullopt);

    static std::optional<int> inputSourceCode(const QString& text);
    // The input names taken besides titles and codes ("hdmi1", ...), and the refusal of a text that names none.
    static QStringList inputSourceNames();
    static QString unknownInputSourceMessage(const QString& text);
    // The refusal of a change that could not be stored, so was not made: "<what> could not be saved: <why>".
    static LumivoServiceError notSaved(const QString& what, const QString& why);
    [[nodiscard]] CommandOutcomePtr setInputSource(const QString& text, const DisplayIdentifier& identifier, Source source);

    DisplayInfo displayInfo(Display& display);
    std::vector<DisplayInfo> listDisplays(Source source);

    // The longest a preset's activation can be put off, in seconds.
    static constexpr double maxPresetDelaySeconds = 86400;
    // Presets, schedules and sync (PresetScheduleService.cpp).
    std::vector<PresetInfo> listPresets(Source source);
    // Gives what settles once the preset's writes (sync copies included) have landed or failed.
    CommandOutcomePtr activatePreset(const QString& name, Source source);
    void activatePreset(const QString& name, double delaySeconds, Source source);
    std::vector<ScheduleInfo> listSchedules(Source source);
    // The schedule whose id is the text, or begins with it (either case); sends no usage signal.
    // An empty text and one that begins several ids are refused.
    Schedule findSchedule(const QString& text);
    void setScheduleEnabled(const QString& id, bool enabled, Source source);
    SyncInfo syncStatus(Source source);
    // Gives what settles once the followers' copies (and the host's own level) have landed or failed.
    CommandOutcomePtr enableSync(const DisplayIdentifier& identifier, Source source);
    void disableSync(Source source);
    // Smart-TV commands and control-mode changes.
    void sendSamsungCommand(const QString& command, const DisplayIdentifier& identifier, Source source);
    void sendLGCommand(const QString& command, const DisplayIdentifier& identifier, Source source);
    // Switches the display's control mode through the display store (which stores it, brings up a
    // smart-TV controller from stored pairing and, entering or leaving software dimming, moves the levels
    // shown onto the new path). What the new path took goes into `outcome`; a mode that cannot be stored
    // throws.
    void applyControlMode(Display& display, DisplayType mode, CommandOutcome* outcome = nullptr);

    // The remote-control command words, in the order error messages list them.
    static const QStringList& samsungCommands();
    static const QStringList& lgCommands();
    static std::optional<SamsungRemoteKey> samsungKey(const QString& word);
    static std::optional<LGRemoteKey> lgKey(const QString& word);
    // The LG input id after "source:", "source=", "input:" or "input=", in the caller's letter case.
    static std::optional<QString> lgInputSourceID(const QString& command);

    static QString unavailable(const QString& what);
    // Refuses extra brightness for a named display that has none, and for all displays when none has it.
    void refuseExtraBrightnessWithout(const std::vector<PropertyChange>& changes,
                                      const std::vector<DisplayIdentifier>& identifiers);
};
