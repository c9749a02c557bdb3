#include "platform/DisplayFacts.h"
#include "platform/sim/SimMachine.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <vector>

using platform::sim::SimDisplay;
using platform::sim::SimMachine;
namespace displays = platform::displays;

namespace {

// Each test starts and ends with no machine installed, so the next current() loads afresh.
class SimMachineTest : public ::testing::Test {
protected:
    void SetUp() override { SimMachine::setCurrent(nullptr); }
    void TearDown() override { SimMachine::setCurrent(nullptr); }
};

// Sets LUMIVO_MACHINE for one scope and puts back what was there.
class MachineEnv {
public:
    explicit MachineEnv(const std::optional<QString>& value)
        : m_had(qEnvironmentVariableIsSet("LUMIVO_MACHINE")), m_old(qgetenv("LUMIVO_MACHINE"))
    {
        if (value)
            qputenv("LUMIVO_MACHINE", value->toUtf8());
        else
            qunsetenv("LUMIVO_MACHINE");
    }
    ~MachineEnv()
    {
        if (m_had)
            qputenv("LUMIVO_MACHINE", m_old);
        else
            qunsetenv("LUMIVO_MACHINE");
    }

private:
    bool m_had;
    QByteArray m_old;
};

TEST_F(SimMachineTest, EmbeddedDefaultDescribesTheStandardMachine)
{
    auto machine = SimMachine::embeddedDefault();
    ASSERT_TRUE(machine);
    EXPECT_EQ(machine->architecture(), QStringLiteral("arm64"));

    const auto all = machine->displays();
    ASSERT_EQ(all.size(), 4u);
    int builtIn = 0;
    int main = 0;
    QSet<uint32_t> ids;
    for (const SimDisplay& d : all) {
        SCOPED_TRACE(d.id);
        builtIn += d.builtIn;
        main += d.main;
        ids.insert(d.id);
        ASSERT_TRUE(d.uuid.has_value());
        EXPECT_FALSE(QUuid::fromString(*d.uuid).isNull());
    }
    EXPECT_EQ(builtIn, 1);
    EXPECT_EQ(main, 1);
    EXPECT_EQ(ids.size(), 4);
    EXPECT_EQ(machine->onlineDisplayIDs().size(), 4u);

    // With nothing configured the facts come from the same machine.
    MachineEnv env(std::nullopt);
    EXPECT_EQ(platform::process::machineHardwareName(), std::optional<QString>(QStringLiteral("arm64")));
    EXPECT_EQ(displays::onlineDisplayIDs(), machine->onlineDisplayIDs());
}

struct BadDescription {
    const char* name;
    const char* json;
    const char* errorStart; // the field path the message must open with
};
void PrintTo(const BadDescription& c, std::ostream* os) { *os << c.name; }

class BadDescriptionTest : public ::testing::TestWithParam<BadDescription> {};

TEST_P(BadDescriptionTest, IsRejectedNamingTheField)
{
    const BadDescription& c = GetParam();
    QString error;
    EXPECT_EQ(SimMachine::fromJson(QByteArray(c.json), &error), nullptr);
    EXPECT_TRUE(error.startsWith(QLatin1String(c.errorStart))) << "error: " << error.toStdString();
    EXPECT_EQ(SimMachine::fromJson(QByteArray(c.json)), nullptr) << "no error out-parameter";
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, BadDescriptionTest,
    ::testing::Values(
        BadDescription{"NotJson", R"({"displays": [)", "not valid JSON"},
        BadDescription{"NotAnObject", R"([{"id": 1}])", "the description must be a JSON object"},
        BadDescription{"BadArchitecture", R"({"architecture": "ppc", "displays": []})", "machine.architecture:"},
        BadDescription{"ArchitectureNotText", R"({"architecture": 64})", "machine.architecture:"},
        BadDescription{"OsVersionNotWhole", R"({"osVersion": "15"})", "machine.osVersion:"},
        BadDescription{"DisplaysNotArray", R"({"displays": {"id": 1}})", "machine.displays:"},
        BadDescription{"DisplayNotObject", R"({"displays": [{"id": 1}, 2]})", "machine.displays[1]:"},
        BadDescription{"IdMissing", R"({"displays": [{"builtIn": true}]})", "machine.displays[0].id:"},
        BadDescription{"IdNegative", R"({"displays": [{"id": -1}]})", "machine.displays[0].id:"},
        BadDescription{"IdFraction", R"({"displays": [{"id": 1.5}]})", "machine.displays[0].id:"},
        BadDescription{"IdTooLarge", R"({"displays": [{"id": 4294967296}]})", "machine.displays[0].id:"},
        BadDescription{"DuplicateId", R"({"displays": [{"id": 7}, {"id": 8}, {"id": 7}]})", "machine.displays[2].id:"},
        BadDescription{"BadUuid", R"({"displays": [{"id": 1, "uuid": "not-a-uuid"}]})", "machine.displays[0].uuid:"},
        BadDescription{"UuidNotText", R"({"displays": [{"id": 1, "uuid": 12}]})", "machine.displays[0].uuid:"},
        BadDescription{"VendorNegative", R"({"displays": [{"id": 1, "vendor": -4}]})", "machine.displays[0].vendor:"},
        BadDescription{"ModelNotNumber", R"({"displays": [{"id": 1, "model": "A1"}]})", "machine.displays[0].model:"},
        BadDescription{"SerialFraction", R"({"displays": [{"id": 1, "serial": 0.5}]})", "machine.displays[0].serial:"},
        BadDescription{"BuiltInNotBool", R"({"displays": [{"id": 1, "builtIn": "yes"}]})", "machine.displays[0].builtIn:"},
        BadDescription{"OnlineNotBool", R"({"displays": [{"id": 1, "online": 0}]})", "machine.displays[0].online:"},
        BadDescription{"BoundsNotObject", R"({"displays": [{"id": 1, "bounds": [0, 0, 10, 10]}]})",
                       "machine.displays[0].bounds:"},
        BadDescription{"BoundsWidthNotWhole", R"({"displays": [{"id": 1, "bounds": {"width": "wide"}}]})",
                       "machine.displays[0].bounds.width:"},
        BadDescription{"InfoText", R"({"displays": [{"id": 1, "info": "Color LCD"}]})", "machine.displays[0].info:"},
        BadDescription{"InfoArray", R"({"displays": [{"id": 1, "info": []}]})", "machine.displays[0].info:"},
        BadDescription{"ProductNameNotText", R"({"displays": [{"id": 1, "productName": 5}]})",
                       "machine.displays[0].productName:"},
        BadDescription{"GpuNotText", R"({"displays": [{"id": 1, "gpu": true}]})", "machine.displays[0].gpu:"},
        // Only the first problem is reported.
        BadDescription{"FirstProblemWins", R"({"displays": [{"id": 1, "vendor": -1, "model": "x"}, {"id": 1}]})",
                       "machine.displays[0].vendor:"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimMachineTest, AbsentNumbersReadAsNone)
{
    testing_support::useMachine(R"({"displays": [
        {"id": 5},
        {"id": 6, "vendor": 0, "model": 4294967294, "serial": 123, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"}
    ]})");

    struct Case {
        uint32_t id;
        uint32_t vendor;
        uint32_t model;
        uint32_t serial;
        std::optional<QUuid> uuid;
    };
    const std::vector<Case> cases = {
        {5, displays::noNumber, displays::noNumber, 0, std::nullopt},
        {6, 0, 4294967294u, 123, QUuid::fromString(QLatin1String("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"))},
        // A display the machine does not have answers like one that reports nothing.
        {99, displays::noNumber, displays::noNumber, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(displays::vendorNumber(c.id), c.vendor);
        EXPECT_EQ(displays::modelNumber(c.id), c.model);
        EXPECT_EQ(displays::serialNumber(c.id), c.serial);
        EXPECT_EQ(displays::uuid(c.id), c.uuid);
    }
    EXPECT_EQ(displays::noNumber, platform::sim::noNumber);
    EXPECT_EQ(displays::gpuName(5), std::nullopt);
    EXPECT_EQ(displays::bounds(5), QRect(0, 0, 1920, 1080));
}

TEST_F(SimMachineTest, InfoDictionaryFollowsTheDescription)
{
    const QString en = QStringLiteral("en_US");
    const QString key = QStringLiteral("DisplayProductName");
    struct Case {
        const char* name;
        const char* display;
        std::optional<QVariantMap> expected;
    };
    const std::vector<Case> cases = {
        {"NullInfo", R"({"id": 1, "info": null, "productName": "Ignored"})", std::nullopt},
        {"ProductNameOnly", R"({"id": 1, "productName": "DELL U2720Q"})",
         QVariantMap{{key, QVariantMap{{en, QStringLiteral("DELL U2720Q")}}}}},
        {"InfoAndProductName", R"({"id": 1, "info": {"Vendor": "Acme"}, "productName": "Acme 27"})",
         QVariantMap{{QStringLiteral("Vendor"), QStringLiteral("Acme")},
                     {key, QVariantMap{{en, QStringLiteral("Acme 27")}}}}},
        {"InfoNamesWin", R"({"id": 1, "info": {"DisplayProductName": {"de_DE": "Farb-LCD"}}, "productName": "Color LCD"})",
         QVariantMap{{key, QVariantMap{{QStringLiteral("de_DE"), QStringLiteral("Farb-LCD")}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::useMachine(QByteArray(R"({"displays": [)") + c.display + "]}");
        EXPECT_EQ(displays::infoDictionary(1), c.expected);
    }
}

TEST_F(SimMachineTest, OnlineDisplaysSkipOfflineOnesInSystemOrder)
{
    testing_support::useMachine(R"({"displays": [
        {"id": 9, "online": true},
        {"id": 3, "online": false, "vendor": 77},
        {"id": 4},
        {"id": 1, "online": false}
    ]})");
    EXPECT_EQ(displays::onlineDisplayIDs(), (std::vector<uint32_t>{9, 4}));
    EXPECT_FALSE(displays::isOnline(3));
    EXPECT_TRUE(displays::isOnline(4));
    EXPECT_EQ(displays::vendorNumber(3), 77u) << "an offline display still reports its facts";
}

struct ConfiguredCase {
    const char* name;
    enum { Unset, GoodFile, BadFile, MissingFile } env;
    size_t displays;            // of the machine loadConfigured gives; 0 for none
    const char* errorMentions;  // besides the path
};
void PrintTo(const ConfiguredCase& c, std::ostream* os) { *os << c.name; }

class LoadConfiguredTest : public SimMachineTest, public ::testing::WithParamInterface<ConfiguredCase> {};

TEST_P(LoadConfiguredTest, HonoursTheEnvironment)
{
    const ConfiguredCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("two.json"));
    const QString bad = dir.filePath(QStringLiteral("bad.json"));
    const QString missing = dir.filePath(QStringLiteral("missing.json"));
    for (const auto& [path, contents] : {std::pair{good, QByteArray(R"({"architecture": "x86_64", "osVersion": 13,
                                                                   "displays": [{"id": 11}, {"id": 12}]})")},
                                         std::pair{bad, QByteArray(R"({"displays": [{"id": 1, "vendor": "Dell"}]})")}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    std::optional<QString> value;
    QString path;
    switch (c.env) {
    case ConfiguredCase::Unset: break;
    case ConfiguredCase::GoodFile: value = path = good; break;
    case ConfiguredCase::BadFile: value = path = bad; break;
    case ConfiguredCase::MissingFile: value = path = missing; break;
    }
    MachineEnv env(value);

    QString error;
    auto machine = SimMachine::loadConfigured(&error);
    if (c.displays == 0) {
        EXPECT_EQ(machine, nullptr);
        EXPECT_TRUE(error.contains(path)) << "error: " << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.errorMentions))) << "error: " << error.toStdString();
        // The process still gets a machine: the embedded default.
        EXPECT_EQ(SimMachine::current().displays().size(), 4u);
        return;
    }
    ASSERT_NE(machine, nullptr) << error.toStdString();
    EXPECT_EQ(machine->displays().size(), c.displays);
    if (!path.isEmpty()) {
        EXPECT_EQ(machine->source(), path);
    }
    // The current machine, loaded on first use, is the configured one.
    EXPECT_EQ(SimMachine::current().displays().size(), c.displays);
    if (c.env == ConfiguredCase::GoodFile) {
        EXPECT_EQ(platform::process::machineHardwareName(), std::optional<QString>(QStringLiteral("x86_64")));
        EXPECT_EQ(platform::process::osMajorVersion(), 13);
        EXPECT_EQ(displays::onlineDisplayIDs(), (std::vector<uint32_t>{11, 12}));
    }
}

INSTANTIATE_TEST_SUITE_P(Environment, LoadConfiguredTest,
                         ::testing::Values(ConfiguredCase{"Unset", ConfiguredCase::Unset, 4, ""},
                                           ConfiguredCase{"GoodFile", ConfiguredCase::GoodFile, 2, ""},
                                           ConfiguredCase{"BadFile", ConfiguredCase::BadFile, 0, "machine.displays[0].vendor"},
                                           ConfiguredCase{"MissingFile", ConfiguredCase::MissingFile, 0, "cannot read"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
