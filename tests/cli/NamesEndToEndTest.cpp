// Names as people write them and as monitors report them, through the real tool and application: words
// written with joiners (Persian, Hindi, Malayalam) beside emoji print as typed and find their preset as
// printed; a monitor whose name holds ESC, BEL and U+202E reaches no console line raw; a name stored by
// another program with half a surrogate pair leaves the JSON readable by jq.
#include "EndToEndSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>

using namespace end_to_end;

namespace {

const QString panelUuid = QStringLiteral("37D8832A-2D66-02CA-B9F7-8F30A301B230");
const QString dellUuid = QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34");

// A built-in panel and a DDC monitor named `dellName`.
QByteArray machineWith(const QString& dellName)
{
    const QJsonObject panel{{"id", 1}, {"builtIn", true}, {"vendor", 1552}, {"model", 40960}, {"productName", "Color LCD"},
                            {"uuid", panelUuid}, {"gpu", "Intel Iris"}, {"bounds", QJsonObject{{"x", 0}, {"y", 0}, {"width", 1512}, {"height", 982}}}};
    const QJsonObject dell{{"id", 2},          {"vendor", 4268},     {"model", 41350},     {"serial", 809058892},
                           {"productName", dellName}, {"ddc", QJsonObject{}}, {"uuid", dellUuid}, {"gpu", "Intel Iris"},
                           {"bounds", QJsonObject{{"x", 1512}, {"y", 0}, {"width", 2560}, {"height", 1440}}}};
    return QJsonDocument(QJsonObject{{"architecture", "x86_64"}, {"displays", QJsonArray{panel, dell}}}).toJson();
}

// Settings whose stored presets are the JSON text `presets`.
QByteArray settingsWith(const QByteArray& presets)
{
    return QJsonDocument(QJsonObject{{"com_lumivo_onboardingCompleted", true},
                                     {"com_lumivo_analyticsEnabledPreference", false},
                                     {"com_quenmark_lumivo_presets", QJsonObject{{"$data", QString::fromLatin1(presets.toBase64())}}}})
        .toJson();
}

QByteArray settingsWith(const QJsonArray& presets)
{
    return settingsWith(QJsonDocument(presets).toJson(QJsonDocument::Compact));
}

// A preset of the editor's kind that sets the DELL monitor; `more` adds to its state.
QJsonObject dellPreset(const QString& name, int brightness, const QJsonObject& more = {})
{
    QJsonObject state{{"displayName", "DELL"}, {"displayUuid", dellUuid}, {"includedInPreset", true},
                      {"shouldPowerOff", false}, {"isSyncSource", false}, {"brightness", brightness}};
    for (auto it = more.begin(); it != more.end(); ++it)
        state.insert(it.key(), it.value());
    return QJsonObject{{"name", name}, {"createdOn", 650000000}, {"isLegacyPreset", false}, {"data", QJsonArray{}},
                       {"displayState", QJsonArray{state}}};
}

class NamesEndToEndTest : public ApplicationTest {
protected:
    // Whether the DELL monitor (display 2, over I2C) took brightness `value`.
    bool dellGotBrightness(int value) const
    {
        const QString prefix = QStringLiteral("2 i2c write 6E 51 84 03 10 00 %1 ").arg(value, 2, 16, QLatin1Char('0')).toUpper().replace(
            QStringLiteral("I2C WRITE"), QStringLiteral("i2c write"));
        const QStringList lines = traceLines();
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); });
    }
};

struct ScriptName {
    const char* script;
    QString name;
    int brightness;
};

const std::vector<ScriptName> scriptNames{
    // "I don't know" with U+200C after a letter, then a shrug with its joiner and variation selector.
    {"Persian", QStringLiteral(u"\u0646\u0645\u06CC\u200C\u062F\u0627\u0646\u0645 \U0001F937\u200D\u2640\uFE0F"), 21},
    // A family emoji, then a half form made with U+200D after a virama and one kept apart by U+200C.
    {"Hindi", QStringLiteral(u"\U0001F468\u200D\U0001F469\u200D\U0001F467 \u0915\u094D\u200D\u0937\u0923 \u0915\u094D\u200C\u0937"), 22},
    // A word that ends in a chillu written with U+200D, then a heart on fire.
    {"Malayalam", QStringLiteral(u"\u0D05\u0D35\u0D28\u0D4D\u200D \u2764\uFE0F\u200D\U0001F525"), 23},
};

class ScriptNamesEndToEndTest : public NamesEndToEndTest {
protected:
    QByteArray machineDescription() const override { return machineWith(QStringLiteral("DELL U2720Q")); }
    QByteArray settingsDocument() const override
    {
        QJsonArray presets;
        for (const ScriptName& s : scriptNames)
            presets.append(dellPreset(s.name, s.brightness));
        return settingsWith(presets);
    }
};

TEST_F(ScriptNamesEndToEndTest, WordsWithJoinersPrintAsTypedAndFindTheirPresetAsPrinted)
{
    const ToolRun list = lumivo({QStringLiteral("preset"), QStringLiteral("list"), QStringLiteral("--human")});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    // The title lines as printed: "[i] " and the name.
    QStringList printed;
    for (const QString& line : list.out.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1Char('[')))
            printed.append(line.mid(line.indexOf(QStringLiteral("] ")) + 2));
    ASSERT_EQ(printed.size(), qsizetype(scriptNames.size())) << list.out.toStdString();
    for (const ScriptName& s : scriptNames) {
        SCOPED_TRACE(s.script);
        EXPECT_TRUE(printed.contains(s.name)) << "printed as typed:\n" << list.out.toStdString();
        EXPECT_FALSE(list.out.contains(QStringLiteral("\\u200"))) << list.out.toStdString();
    }
    // Each name typed as the list printed it activates its own preset.
    for (const QString& title : std::as_const(printed)) {
        const auto preset = std::find_if(scriptNames.begin(), scriptNames.end(), [&](const ScriptName& s) { return s.name == title; });
        ASSERT_NE(preset, scriptNames.end()) << title.toStdString();
        SCOPED_TRACE(preset->script);
        const ToolRun run = lumivo({QStringLiteral("preset"), QStringLiteral("activate"), title});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(waitFor([&] { return dellGotBrightness(preset->brightness); })) << trace().toStdString();
    }
}

// "DELL U2720Q" written backwards behind U+202E, with a title-setting escape sequence ended by BEL.
const QString controlLadenName = QStringLiteral(u"DELL\x1B]0;pwned\x07\u202EQ0272U");
const QString controlLadenSpelled = QStringLiteral("DELL\\u001B]0;pwned\\u0007\\u202EQ0272U");

class ControlLadenMonitorTest : public NamesEndToEndTest {
protected:
    QByteArray machineDescription() const override { return machineWith(controlLadenName); }
    QByteArray settingsDocument() const override
    {
        // A profile that is not installed, and an origin beyond the display space.
        QJsonObject missing = dellPreset(QStringLiteral("Missing profile"), 40,
                                         {{"colorProfile", QJsonObject{{"name", "DELL calibrated"}, {"urlString", "file:///nowhere/DELL.icc"}}}});
        const auto item = [](const QString& uuid, double x, int width, int height, bool main) {
            return QJsonObject{{"displayUuid", uuid}, {"origin", QJsonArray{x, 0}}, {"size", QJsonArray{width, height}}, {"isMain", main}};
        };
        missing.insert("displayArrangement", QJsonObject{{"items", QJsonArray{item(panelUuid, 0, 1512, 982, true),
                                                                             item(dellUuid, 1e12, 2560, 1440, false)}}});
        // A profile text that is no URL.
        const QJsonObject broken = dellPreset(QStringLiteral("Broken profile"), 41,
                                              {{"colorProfile", QJsonObject{{"name", "DELL"}, {"urlString", "file:///%zz\x1B.icc"}}}});
        return settingsWith({missing, broken});
    }
    // Everything the application wrote so far.
    QString console()
    {
        m_console += QString::fromUtf8(app.readAll());
        return m_console;
    }

private:
    QString m_console;
};

TEST_F(ControlLadenMonitorTest, NoConsoleLineNamesTheMonitorRaw)
{
    const struct {
        const char* preset; // activated before the line is looked for; none: the start
        QString line;
    } cases[] = {
        {nullptr, QStringLiteral("  display 2: ") + controlLadenSpelled + QStringLiteral(" (external), brightness ")},
        {"Missing profile",
         QStringLiteral("[ColorProfileStore] Refused profile URL for ") + controlLadenSpelled
             + QStringLiteral(", not an installed display profile: file:///nowhere/DELL.icc\n")},
        {"Missing profile",
         QStringLiteral("Failed to configure display origin for ") + controlLadenSpelled + QStringLiteral(": the origin is outside the display space\n")},
        {"Broken profile",
         QStringLiteral("[ColorProfileStore] Invalid profile URL for ") + controlLadenSpelled + QStringLiteral(": file:///%zz\\u001B.icc\n")},
    };
    const char* activated = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        if (c.preset && (!activated || qstrcmp(activated, c.preset) != 0)) {
            const ToolRun run = lumivo({QStringLiteral("preset"), QStringLiteral("activate"), QString::fromLatin1(c.preset)});
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            activated = c.preset;
        }
        EXPECT_TRUE(waitFor([&] { return console().contains(c.line); })) << console().toStdString();
    }
    const QString written = console();
    for (const QChar raw : {QChar(0x1B), QChar(0x07), QChar(0x202E)})
        EXPECT_FALSE(written.contains(raw)) << "U+" << QString::number(raw.unicode(), 16).toStdString() << " raw in\n" << written.toStdString();

    // The tool: spelled for people; in JSON the same name, its controls as escapes.
    const ToolRun human = lumivo({QStringLiteral("list"), QStringLiteral("--human")});
    ASSERT_EQ(human.exitCode, 0) << human.err.toStdString();
    EXPECT_TRUE(human.out.contains(QStringLiteral("[1] ") + controlLadenSpelled + QLatin1Char('\n'))) << human.out.toStdString();
    const ToolRun json = lumivo({QStringLiteral("list"), QStringLiteral("--json")});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    EXPECT_TRUE(json.out.contains(QStringLiteral("\"name\" : \"DELL\\u001b]0;pwned\\u0007\\u202eQ0272U\""))) << json.out.toStdString();
    for (const ToolRun* run : {&human, &json})
        for (const QChar raw : {QChar(0x1B), QChar(0x07), QChar(0x202E)})
            EXPECT_FALSE(run->out.contains(raw)) << run->out.toStdString();
    const QJsonArray displays = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(displays.size(), 2) << json.out.toStdString();
    EXPECT_EQ(displays[1].toObject().value(QStringLiteral("name")).toString(), controlLadenName);
}

// Another program stored a preset name with half a surrogate pair, the JSON escape "\ud800" in the file.
class LoneSurrogateNameTest : public NamesEndToEndTest {
protected:
    QByteArray machineDescription() const override { return machineWith(QStringLiteral("DELL U2720Q")); }
    QByteArray settingsDocument() const override
    {
        QByteArray presets = QJsonDocument(QJsonArray{dellPreset(QStringLiteral("BadHALFX"), 30), dellPreset(QStringLiteral("Evening"), 31)})
                                 .toJson(QJsonDocument::Compact);
        return settingsWith(presets.replace("HALF", "\\ud800"));
    }
};

// What jq, a strict reader, makes of `json`: its exit status and output.
std::pair<int, QString> jq(const QString& filter, const QString& json)
{
    QProcess process;
    process.start(QStringLiteral("jq"), {QStringLiteral("-r"), filter});
    process.write(json.toUtf8());
    process.closeWriteChannel();
    if (!process.waitForFinished(30000))
        return {-1, QStringLiteral("jq did not end")};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

TEST_F(LoneSurrogateNameTest, JsonOutputStaysReadableAndTheHumanFormSpellsIt)
{
    const ToolRun json = lumivo({QStringLiteral("preset"), QStringLiteral("list"), QStringLiteral("--json")});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const auto [status, names] = jq(QStringLiteral(".[].name"), json.out);
    EXPECT_EQ(status, 0) << names.toStdString() << "\n" << json.out.toStdString();
    EXPECT_EQ(names.toStdString(), QStringLiteral(u"Bad\uFFFDX\nEvening\n").toStdString());

    const ToolRun human = lumivo({QStringLiteral("preset"), QStringLiteral("list"), QStringLiteral("--human")});
    ASSERT_EQ(human.exitCode, 0) << human.err.toStdString();
    EXPECT_TRUE(human.out.startsWith(QStringLiteral("[0] Bad\\uD800X\n"))) << human.out.toStdString();
    EXPECT_TRUE(human.out.contains(QStringLiteral("\n[1] Evening\n"))) << human.out.toStdString();
}

} // namespace
