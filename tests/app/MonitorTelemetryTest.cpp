/*
 * Tests what MonitorTelemetry reports about displays. This covers the count and per-monitor
 * description signals a refresh sends, what it stores per monitor UUID in monitorDDCState and
 * seenMonitorIds, the salted monitor identifier, the parameters drawn from a display's information
 * dictionary, connection types, the console report, and how its DDC/CI reads run beside the
 * store's writes. The fixture installs a DisplayStore on a simulated machine described in JSON and
 * collects every telemetry signal except "launch" into a list guarded by a mutex. It also holds a
 * Reports object whose reset finishes the queued work. A typical check refreshes, waits for
 * MonitorTelemetry to go idle, then takes the sent signals as sorted lines.
 */
#include "app/MonitorTelemetry.h"

#include "core/DDC.h"
#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "platform/Defaults.h"
#include "platform/sim/SimMachine.h"
#include "platform/sim/SimMonitor.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>

using platform::sim::SimMachine;
using testing_support::hex;
using testing_support::useMachine;

namespace {

// The UUID the DELL monitor is stored under in monitorDDCState and seenMonitorIds, and the one its
// monitor_id is derived from.
constexpr const char* dellUUID = "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34";

// Displays to describe a machine with, each a JSON object of the machine description.
constexpr const char* builtIn =
    R"({"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "productName": "Color LCD", "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230"})";
// It answers on three VCP codes, and their maxima of 100, 80 and 64 reappear as the
// brightness_max, contrast_max and volume_max of dellDescription.
constexpr const char* dell = R"({"id": 2, "vendor": 4268, "model": 41350, "serial": 809058892, "productName": "DELL U2720Q",
    "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34", "ddc": {"vcp": {"0x10": {"max": 100, "current": 50},
    "0x12": {"max": 80, "current": 40}, "0x62": {"max": 64, "current": 10}}}})";
// The same monitor, silent over DDC/CI.
constexpr const char* dellSilent = R"({"id": 2, "vendor": 4268, "model": 41350, "productName": "DELL U2720Q",
    "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34", "ddc": {"faults": {"noReply": true}}})";
// The same monitor, answering only for its volume.
constexpr const char* dellVolumeOnly = R"({"id": 2, "vendor": 4268, "model": 41350, "productName": "DELL U2720Q",
    "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34", "ddc": {"vcp": {"0x62": {"max": 50, "current": 10}}}})";

// Joins the display objects with commas into a machine description: machine("arm64", {dell}) gives
// {"architecture": "arm64", "displays": [<dell>]}, and an empty list gives an empty array.
QByteArray machine(const char* architecture, std::initializer_list<const char*> displays)
{
    QByteArray json = QByteArray(R"({"architecture": ")") + architecture + R"(", "displays": [)";
    bool first = true;
    for (const char* d : displays) {
        if (!first)
            json += ',';
        json += d;
        first = false;
    }
    return json + "]}";
}

class MonitorTelemetryTest : public testing_support::OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        reports.emplace(); // after the store's hooks were cleared
        // Each test starts with fresh counts, so its first refresh sends both display counts even
        // if an earlier test already sent the same numbers.
        MonitorTelemetry::resetCountsForTesting();
        // The sink can be called from other threads, hence the lock; "launch" is dropped so only
        // monitor signals are compared.
        TelemetryStore::shared().setSink([this](const QString& signal, const TelemetryStore::Parameters& p) {
            if (signal == QLatin1String("launch"))
                return;
            std::lock_guard lock(m_mutex);
            m_sent.emplace_back(signal, p);
        });
    }
    void TearDown() override
    {
        reports.reset(); // finishes what is queued
        TelemetryStore::shared().setSink(nullptr);
        MonitorTelemetry::resetCountsForTesting();
        OwnStoreTest::TearDown();
    }

    // Refreshes the displays of `json` with the reports installed, and returns what was sent, each signal
    // as one line, sorted (the counts and the descriptions come from different threads).
    std::vector<std::string> refreshOn(const QByteArray& json)
    {
        // The order matters: the machine must be in place before the store is installed, and
        // MonitorTelemetry must be idle before the sent list is read, because the descriptions
        // arrive after the refresh returns.
        useMachine(json);
        DisplayStore& s = installStore();
        testing_support::refreshAndWait(s);
        MonitorTelemetry::waitUntilIdle();
        return takeSent();
    }
    std::vector<std::pair<QString, TelemetryStore::Parameters>> takeSentWhole()
    {
        std::lock_guard lock(m_mutex);
        // exchange empties the list, so each call returns only what arrived since the previous
        // one.
        return std::exchange(m_sent, {});
    }
    std::vector<std::string> takeSent()
    {
        std::vector<std::string> lines;
        for (const auto& [signal, p] : takeSentWhole()) {
            QString line = signal;
            // A description becomes the signal, the product name, then each listed key present,
            // always in the list's order; keys outside the list, monitor_id among them, never
            // appear, so lines compare the same from run to run.
            if (signal == QLatin1String("monitor_detected_v1")) {
                line += QLatin1Char(' ') + p.value(QStringLiteral("product_name"));
                for (const char* key : {"ddc_supported", "brightness_supported", "contrast_supported", "volume_supported",
                                        "brightness_max", "contrast_max", "volume_max", "model", "connection_type"})
                    if (p.contains(QString::fromLatin1(key)))
                        line += QStringLiteral(" %1=%2").arg(QString::fromLatin1(key), p.value(QString::fromLatin1(key)));
            } else {
                // Any other signal is a count shown with its displayCount, for example
                // "displays_connected 2".
                line += QLatin1Char(' ') + p.value(QStringLiteral("displayCount"));
            }
            lines.push_back(line.toStdString());
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    std::mutex m_mutex;
    std::vector<std::pair<QString, TelemetryStore::Parameters>> m_sent;
    std::optional<MonitorTelemetry::Reports> reports;
};

// One refresh in a case: the machine to refresh on, whether DDC reads are enabled, the sorted
// lines expected, and the DELL entry expected afterwards.
struct Step {
    QByteArray machine;
    bool readsEnabled = true;
    std::vector<std::string> sent;
    std::optional<QString> dellState; // what is stored for the DELL monitor afterwards; none: nothing
};
struct ReportCase {
    const char* name;
    std::vector<Step> steps;
};
// gtest prints the case by its name rather than by its bytes.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

const std::string builtInDescription =
    "monitor_detected_v1 Built-in Display ddc_supported=true brightness_supported=true contrast_supported=false "
    "volume_supported=false model=Color LCD connection_type=internal";
const std::string dellDescription =
    "monitor_detected_v1 DELL U2720Q ddc_supported=true brightness_supported=true contrast_supported=true "
    "volume_supported=true brightness_max=100 contrast_max=80 volume_max=64 model=DELL U2720Q connection_type=displayport";
// Sent when the monitor was asked and did not answer.
const std::string dellWithoutDDC =
    "monitor_detected_v1 DELL U2720Q ddc_supported=false brightness_supported=false contrast_supported=false "
    "volume_supported=false model=DELL U2720Q connection_type=displayport";
// Sent when reads are off and the monitor was never asked.
const std::string dellUnknown =
    "monitor_detected_v1 DELL U2720Q ddc_supported=unknown brightness_supported=unknown contrast_supported=unknown "
    "volume_supported=unknown model=DELL U2720Q connection_type=displayport";

class MonitorReportTest : public MonitorTelemetryTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(MonitorReportTest, SendsWhatEachRefreshFinds)
{
    // The steps of a case share one fixture, so each refresh sees the counts, seen list and DDC
    // state left by the steps before it.
    int index = 0;
    for (const Step& step : GetParam().steps) {
        SettingsKeys::ddcReadValuesEnabled().write(step.readsEnabled);
        // Past the refresh's first try on this Mac, which would turn reading on.
        SettingsKeys::DDCReadTryCountBecauseAMD().write(1);
        EXPECT_EQ(refreshOn(step.machine), step.sent) << "step " << index;
        const StringMap state = SettingsKeys::monitorDDCState().read();
        // Storing nullopt for a missing entry keeps "nothing stored" distinct from any stored
        // string.
        const auto stored = state.contains(QString::fromLatin1(dellUUID)) ? std::optional(state.value(QString::fromLatin1(dellUUID)))
                                                                          : std::nullopt;
        EXPECT_EQ(stored, step.dellState) << "step " << index;
        ++index;
    }
}

// In each case a second identical refresh sends nothing. Unplugging sends only the counts that
// changed, an x86_64 machine reports no control with model and connection unknown, and a monitor
// first seen without control is described again once control appears.
INSTANTIATE_TEST_SUITE_P(
    DisplaySets, MonitorReportTest,
    ::testing::Values(
        ReportCase{"FirstLaunchThenTheSameDisplays",
                   {{machine("arm64", {builtIn, dell}), true,
                     {"displays_connected 2", "external_displays_connected 1", builtInDescription, dellDescription}, "true"},
                    {machine("arm64", {builtIn, dell}), true, {}, "true"}}},
        ReportCase{"UnpluggingSendsOnlyTheCounts",
                   {{machine("arm64", {builtIn, dell}), true,
                     {"displays_connected 2", "external_displays_connected 1", builtInDescription, dellDescription}, "true"},
                    {machine("arm64", {builtIn}), true, {"displays_connected 1", "external_displays_connected 0"}, "true"}}},
        ReportCase{"OneCountChangingSendsOnlyItself",
                   {{machine("arm64", {builtIn, dell}), true,
                     {"displays_connected 2", "external_displays_connected 1", builtInDescription, dellDescription}, "true"},
                    {machine("arm64", {dell}), true, {"displays_connected 1"}, "true"}}},
        ReportCase{"IntelNeverFindsControl",
                   {{machine("x86_64", {dell}), true,
                     {"displays_connected 1", "external_displays_connected 1",
                      "monitor_detected_v1 DELL U2720Q ddc_supported=false brightness_supported=false "
                      "contrast_supported=false volume_supported=false model=unknown connection_type=unknown"},
                     "false"},
                    {machine("x86_64", {dell}), true, {}, "false"}}},
        ReportCase{"FoundWithoutControlThenWithVolume",
                   {{machine("arm64", {dellSilent}), true,
                     {"displays_connected 1", "external_displays_connected 1", dellWithoutDDC}, "false"},
                    {machine("arm64", {dellSilent}), true, {}, "false"},
                    {machine("arm64", {dellVolumeOnly}), true,
                     {"monitor_detected_v1 DELL U2720Q ddc_supported=true brightness_supported=false contrast_supported=false "
                      "volume_supported=true volume_max=50 model=DELL U2720Q connection_type=displayport"},
                     "true"},
                    // Once found with control it is not described again, even after losing it and finding it anew.
                    {machine("arm64", {dellSilent}), true, {}, "false"},
                    {machine("arm64", {dell}), true, {dellDescription}, "true"}}},
        // Nothing was asked of the monitor while reads are off: it is not claimed to take DDC/CI, and
        // nothing is stored about it, so the first real probe can still describe it.
        ReportCase{"ReadsOffReportsUnknown",
                   {{machine("arm64", {dell}), false, {"displays_connected 1", "external_displays_connected 1", dellUnknown},
                     std::nullopt},
                    {machine("arm64", {dell}), false, {}, std::nullopt},
                    {machine("arm64", {dell}), true, {dellDescription}, "true"}}},
        ReportCase{"ReadsOffThenNoControlFound",
                   {{machine("arm64", {dellSilent}), false, {"displays_connected 1", "external_displays_connected 1", dellUnknown},
                     std::nullopt},
                    {machine("arm64", {dellSilent}), true, {}, "false"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonitorTelemetryTest, TheSeenListHoldsTheUUIDAndTheIdentifierIsSaltedAndStable)
{
    useMachine(machine("arm64", {dell}));
    DisplayStore& s = installStore();
    testing_support::refreshAndWait(s);
    // What the refresh itself reported is not looked at here.
    MonitorTelemetry::waitUntilIdle();
    takeSentWhole();
    // Emptying the seen list makes the next report describe the monitor again.
    SettingsKeys::seenMonitorIds().write({});
    const auto describe = [&] {
        MonitorTelemetry::report(s.connectedDisplays());
        MonitorTelemetry::waitUntilIdle();
        const auto sent = takeSentWhole();
        // An empty parameter set stands for anything other than exactly one signal, which makes
        // the checks below fail.
        return sent.size() == 1 ? sent[0].second : TelemetryStore::Parameters();
    };
    const TelemetryStore::Parameters first = describe();
    EXPECT_EQ(SettingsKeys::seenMonitorIds().read(), QStringList{QString::fromLatin1(dellUUID)});
    const QString id = first.value(QStringLiteral("monitor_id"));
    // Sixty-four characters, the hex length of a SHA-256 digest.
    EXPECT_EQ(id.size(), 64);
    EXPECT_NE(id, QString::fromLatin1(QCryptographicHash::hash(QByteArray(dellUUID), QCryptographicHash::Sha256).toHex()))
        << "the bare UUID's digest would name the monitor to anyone who knows it";
    EXPECT_FALSE(first.contains(QStringLiteral("serial_string")));
    const QString salt = platform::DefaultsDomain::standard().object(QString::fromLatin1(MonitorTelemetry::saltKey)).toString();
    EXPECT_EQ(salt.size(), 64) << "a random salt is stored with the settings";
    // The same identifier comes back from monitorID given the UUID and the stored salt decoded
    // from hex.
    EXPECT_EQ(id, MonitorTelemetry::monitorID(QString::fromLatin1(dellUUID), QByteArray::fromHex(salt.toLatin1())));

    // Described again (the seen list emptied), it carries the same identifier.
    SettingsKeys::seenMonitorIds().write({});
    EXPECT_EQ(describe().value(QStringLiteral("monitor_id")), id);
}

// At quit the descriptions still to make are left for a later start: no monitor is read for them after the
// transfer under way, and none is remembered as seen.
TEST_F(MonitorTelemetryTest, AtQuitTheDescriptionsStillToMakeAreLeftForALaterStart)
{
    SettingsKeys::ddcReadValuesEnabled().write(true);
    useMachine(machine("arm64", {dell}));
    DisplayStore& s = installStore();
    testing_support::refreshAndWait(s);
    MonitorTelemetry::waitUntilIdle();
    takeSentWhole();
    SettingsKeys::seenMonitorIds().write({});
    // Emptying both stores means anything written during this test would show up in the checks at
    // the end.
    SettingsKeys::monitorDDCState().write({});
    // Counts the writes to monitor 2 that have six bytes and 0x01 at index 3, which the final
    // check treats as read requests.
    const auto readsAsked = [] {
        int asked = 0;
        for (const auto& t : SimMachine::current().monitor(2)->transactions())
            if (t.direction == platform::sim::SimDirection::write && t.bytes.size() == 6 && uint8_t(t.bytes[3]) == 0x01)
                ++asked;
        return asked;
    };
    const int before = readsAsked();
    {
        // The first description's first read waits for the monitor's port; the second is queued behind it.
        std::unique_lock busy(avServiceLock(s.avService(2, false)->entryID()));
        MonitorTelemetry::report(s.connectedDisplays());
        MonitorTelemetry::report(s.connectedDisplays());
        // Called while the lock is still held, so the queued description never starts; the lock is
        // released when the block ends.
        reports->leaveQueued();
    }
    reports.reset();
    // Neither description was sent, and the checks below show nothing was recorded either.
    EXPECT_TRUE(takeSent().empty());
    EXPECT_TRUE(SettingsKeys::seenMonitorIds().read().isEmpty());
    EXPECT_TRUE(SettingsKeys::monitorDDCState().read().isEmpty());
    EXPECT_LE(readsAsked() - before, 2) << "one read (asked twice) at most: the one under way";
}

// A display whose UUID cannot be had.
class DisplayWithoutUUID : public Display {
public:
    DisplayWithoutUUID() : Display(2, QStringLiteral("Nameless"), DisplayType::external, QString(), 50, 50, 50) {}
    // Returning no UUID is enough to make report skip the display.
    std::optional<QString> displayUUID() const override { return std::nullopt; }
};

TEST_F(MonitorTelemetryTest, ADisplayWithoutUUIDIsNeitherDescribedNorRemembered)
{
    useMachine(machine("arm64", {dell}));
    installStore();
    // Passed straight to report without a refresh, so only this one display is considered.
    MonitorTelemetry::report({std::make_shared<DisplayWithoutUUID>()});
    MonitorTelemetry::waitUntilIdle();
    EXPECT_TRUE(takeSent().empty());
    EXPECT_TRUE(SettingsKeys::seenMonitorIds().read().isEmpty());
    EXPECT_TRUE(SettingsKeys::monitorDDCState().read().isEmpty());
}

TEST_F(MonitorTelemetryTest, AStoredSaltThatIsNotOneIsReplaced)
{
    // The stored values are a short string, a number, and sixty-four characters that are not hex
    // digits; each must be replaced by a new 32-byte salt.
    for (const QVariant& stored : {QVariant(QStringLiteral("short")), QVariant(qint64(7)), QVariant(QString(64, QLatin1Char('z')))}) {
        platform::DefaultsDomain::standard().setObject(QString::fromLatin1(MonitorTelemetry::saltKey), stored);
        const QByteArray salt = MonitorTelemetry::installationSalt();
        EXPECT_EQ(salt.size(), 32) << stored.toString().toStdString();
        // A second call returns the salt stored by the first rather than making another.
        EXPECT_EQ(MonitorTelemetry::installationSalt(), salt) << "kept once made";
    }
}

TEST_F(MonitorTelemetryTest, InformationDictionaryEntriesOfTheWrongTypeAreLeftOut)
{
    // The vendor number is not a known one, and several info entries carry a type other than the
    // one the parameters expect.
    useMachine(R"({"architecture": "arm64", "displays": [{"id": 2, "vendor": 99999, "model": 1, "productName": "Odd",
        "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34", "transport": "USB-C",
        "info": {"DisplayYearManufacture": "2020", "DisplayWeekManufacture": 12, "DisplayHorizontalImageSize": 600,
                 "DisplayVerticalImageSize": 0, "IODisplayIsDigital": 1, "IODisplayHasBacklight": true,
                 "IODisplayTechnologyType": "OLED", "IODisplayMCCSVersion": 514, "IODisplayFirmwareLevel": [1]}}]})");
    DisplayStore& s = installStore();
    testing_support::refreshAndWait(s);
    ASSERT_EQ(s.connectedDisplays().size(), 1);
    const auto snapshot = MonitorTelemetry::snapshot(*s.connectedDisplays()[0]);
    MonitorTelemetry::DDCCapabilities none;
    AppleSiliconDDC::IOregService details;
    details.transportDownstream = QStringLiteral("USB-C");
    // Empty capabilities and a literal salt keep the result down to what the snapshot and the
    // transport give.
    const auto p = MonitorTelemetry::parameters(snapshot, none, details, QByteArray("salt"));
    // An unknown vendor is reported as "vendor_" followed by its number.
    EXPECT_EQ(p.value(QStringLiteral("manufacturer")), QStringLiteral("vendor_99999"));
    EXPECT_EQ(p.value(QStringLiteral("connection_type")), QStringLiteral("usbc"));
    EXPECT_FALSE(p.contains(QStringLiteral("manufacture_year"))) << "text is not a number";
    EXPECT_EQ(p.value(QStringLiteral("manufacture_week")), QStringLiteral("12"));
    EXPECT_EQ(p.value(QStringLiteral("display_width_mm")), QStringLiteral("600"));
    // A height of zero is still reported even though it yields no diagonal.
    EXPECT_EQ(p.value(QStringLiteral("display_height_mm")), QStringLiteral("0"));
    EXPECT_FALSE(p.contains(QStringLiteral("display_diagonal_inches"))) << "a size of 0 gives no diagonal";
    EXPECT_FALSE(p.contains(QStringLiteral("is_digital"))) << "a number is not a Boolean";
    EXPECT_EQ(p.value(QStringLiteral("has_backlight")), QStringLiteral("true"));
    EXPECT_EQ(p.value(QStringLiteral("display_technology")), QStringLiteral("OLED"));
    EXPECT_EQ(p.value(QStringLiteral("mccs_version")), QStringLiteral("514"));
    // An array is not taken as a firmware level.
    EXPECT_FALSE(p.contains(QStringLiteral("firmware_level")));
}

TEST_F(MonitorTelemetryTest, ConnectionTypes)
{
    struct Case {
        const char* downstream;
        bool details;
        bool builtIn;
        bool isVirtual;
        const char* expected;
    };
    // Without details the transport is ignored ("unknown" even for HDMI). A built-in display is
    // "internal" and a virtual one "airplay" whatever the transport; "DP" and "DisplayPort" both
    // map to "displayport", and an empty transport is "unknown".
    const Case cases[] = {
        {"HDMI", true, false, false, "hdmi"},          {"DP", true, false, false, "displayport"},
        {"DisplayPort", true, false, false, "displayport"}, {"USB-C", true, false, false, "usbc"},
        {"Thunderbolt", true, false, false, "thunderbolt"}, {"VGA", true, false, false, "vga"},
        {"", true, false, false, "unknown"},            {"HDMI", false, false, false, "unknown"},
        {"HDMI", true, true, false, "internal"},        {"HDMI", true, false, true, "airplay"},
    };
    for (const Case& c : cases) {
        MonitorTelemetry::DisplaySnapshot s;
        s.isBuiltin = c.builtIn;
        s.isVirtual = c.isVirtual;
        std::optional<AppleSiliconDDC::IOregService> details;
        if (c.details) {
            details.emplace();
            details->transportDownstream = QString::fromLatin1(c.downstream);
        }
        EXPECT_EQ(MonitorTelemetry::connectionType(s, details), QString::fromLatin1(c.expected)) << c.downstream;
    }
}

TEST_F(MonitorTelemetryTest, TheConsoleReportLeavesOutEmptySections)
{
    // Only manufacturer and volume_max appear in the expected lines, is_lg_smart nowhere; sections
    // with nothing to print get no heading.
    const QString report = MonitorTelemetry::consoleReport(
        QStringLiteral("New monitor"), QStringLiteral("DELL U2720Q"),
        {{QStringLiteral("manufacturer"), QStringLiteral("dell")}, {QStringLiteral("volume_max"), QStringLiteral("64")},
         {QStringLiteral("is_lg_smart"), QStringLiteral("false")}});
    // Each section rule is two spaces followed by forty U+2500 box-drawing characters.
    const QString rule = QStringLiteral("  ") + QString(40, QChar(0x2500));
    const QStringList expected{
        QString(),
        QStringLiteral("  ╔════════════════════════════════════════════════════════╗"),
        QStringLiteral("  ║  📺 Monitor Telemetry: New monitor"),
        QStringLiteral("  ║  Display: DELL U2720Q"),
        QStringLiteral("  ╚════════════════════════════════════════════════════════╝"),
        rule,
        QStringLiteral("  🔑 Identity"),
        QStringLiteral("    Manufacturer:              dell"),
        rule,
        QStringLiteral("  📊 DDC Values"),
        QStringLiteral("    Volume Max:                64"),
        rule,
        QString(),
    };
    // The report begins and ends with a newline, hence the empty first and last entries.
    EXPECT_EQ(report.split(QLatin1Char('\n')), expected);
}

// The DDC/CI reads of the report run on its own queue, and a write from the main thread to the same
// monitor waits until the read's request has had its reply: the monitor never sees a write between them.
TEST_F(MonitorTelemetryTest, ReadsRunOffTheMainThreadWithoutInterleavingWrites)
{
    useMachine(machine("arm64", {builtIn, dell}));
    DisplayStore& s = installStore();
    testing_support::refreshAndWait(s);
    DisplayPtr monitor;
    for (const DisplayPtr& d : s.connectedDisplays())
        if (d->id() == 2)
            monitor = d;
    ASSERT_TRUE(monitor);
    const auto sim = SimMachine::current().monitor(2);
    // Only transactions from this test on are checked below.
    sim->clearTransactions();

    // The first read's wait for its reply is held until the test lets it go.
    testing_support::GatedClock gate(clock, std::chrono::microseconds(24000));
    MonitorTelemetry::report(s.connectedDisplays());
    // report has to return while the read is held at the gate, which shows the read runs on
    // another thread.
    ASSERT_TRUE(gate.waitForHeldTransfer()) << "report() returned while the read waits: it is not on this thread";
    WriteOutcomePtr outcome;
    // The brightness write is only queued, so it cannot reach the monitor until the read lets go
    // of it.
    EXPECT_EQ(s.setControlValue(ControlType::brightness, *monitor, 30, false, &outcome), ControlWriteStatus::queued);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // room for a write that does not wait
    gate.open();
    MonitorTelemetry::waitUntilIdle();
    // Both the reads and the queued write must finish before the transactions are walked.
    s.drainWrites();

    const QString setWrite = hex(DDC::setVCPFeature(0x10, 30, false));
    // Any write other than the set write is a read request and opens a wait that the next read
    // transaction closes; a set write arriving while that wait is open fails the test.
    bool awaitingReply = false;
    int setWrites = 0;
    for (const auto& t : sim->transactions()) {
        if (t.direction == platform::sim::SimDirection::read) {
            awaitingReply = false;
            continue;
        }
        const QString bytes = t.hexBytes();
        if (bytes == setWrite) {
            EXPECT_FALSE(awaitingReply) << "a write reached the monitor between a read's request and its reply";
            ++setWrites;
        } else {
            awaitingReply = true; // a Get VCP Feature request
        }
    }
    EXPECT_EQ(setWrites, 2);
    // The queued value 30 reached the monitor after the reads were done.
    EXPECT_EQ(sim->vcp(0x10)->current, 30);
}

} // namespace
