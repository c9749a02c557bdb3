#pragma once

#include "TestSupport.h"
#include "panel/ScriptedDialogs.h"

#include "core/SettingsKeys.h"
#include "core/SmartTVControllers.h"
#include "core/TelemetryStore.h"
#include "panel/DisplayControlsViewBridge.h"
#include "platform/Screens.h"
#include "platform/SecretStore.h"
#include "platform/sim/SimMonitor.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <optional>
#include <vector>

namespace testing_support {

// Records the usage signals sent while it lives, with analytics allowed.
class RecordedSignals {
public:
    RecordedSignals()
    {
        SettingsKeys::analyticsEnabledPreference().write(true);
        TelemetryStore::shared().setSink([this](const QString& s, const TelemetryStore::Parameters&) { sent << s; });
        // The process's first signal brings "launch" with it; that one is not the test's.
        TelemetryStore::shared().startClient();
        sent.clear();
    }
    ~RecordedSignals() { TelemetryStore::shared().setSink(nullptr); }
    QStringList sent;
};

// The shared store on the four-display machine, discovered.
class PanelStoreTest : public OwnStoreTest<DisplayStore> {
protected:
    void start(const QByteArray& machine = fourDisplayMachine("x86_64"))
    {
        useMachine(machine);
        installStore();
        store->refreshDisplays();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !store->isRefreshing(); }, 10000));
    }
    std::optional<DisplayPreference> preference(uint32_t id) const
    {
        return DisplayPreferencesStore::shared().preference(*connected(id));
    }
    void editPreference(uint32_t id, const std::function<void(DisplayPreference&)>& edit)
    {
        testing_support::editPreference(*connected(id), edit);
        QCoreApplication::processEvents();
    }
    // The Set VCP messages a monitor saw, as "code value" in hex and decimal ("12 70").
    QStringList setsSeen(uint32_t id)
    {
        settleWrites(*store);
        QStringList out;
        for (const auto& t : platform::sim::SimMachine::current().monitor(id)->transactions())
            if (t.direction == platform::sim::SimDirection::write && t.bytes.size() >= 8 && uint8_t(t.bytes[3]) == 0x03)
                out << QStringLiteral("%1 %2").arg(uint8_t(t.bytes[4]), 2, 16, QLatin1Char('0')).arg((uint8_t(t.bytes[5]) << 8) | uint8_t(t.bytes[6]));
        return out;
    }
    void clearSets(uint32_t id)
    {
        settleWrites(*store);
        platform::sim::SimMachine::current().monitor(id)->clearTransactions();
    }
    // A stored pairing with each make: the Samsung set at 127.0.0.2 with token "48151623", the LG set
    // at `lgAddress` (as typed) with key "lg-key"; `mode`, when given, is stored with them.
    ::testing::AssertionResult storePairings(uint32_t id, platform::SecretStore& secrets,
                                             const QString& lgAddress = QStringLiteral("127.0.0.3"),
                                             std::optional<DisplayType> mode = std::nullopt)
    {
        const QString uuid = *connected(id)->displayUUID();
        if (!secrets.store(samsungTokenAccount(uuid), QStringLiteral("48151623"))
            || !secrets.store(lgClientKeyAccount(uuid), QStringLiteral("lg-key")))
            return ::testing::AssertionFailure() << "the secrets of display " << id << " were not stored";
        editPreference(id, [&](DisplayPreference& p) {
            if (mode)
                p.preferredControlMode = *mode;
            p.samsungSmartConnectionInfo = SamsungSmartConnectionInfo{QStringLiteral("127.0.0.2"), QString(), std::nullopt};
            p.lgSmartConnectionInfo = LGSmartConnectionInfo{lgAddress, QString(), std::nullopt};
        });
        return ::testing::AssertionSuccess();
    }
};

// A file-backed secret store in a directory of its own, the shared one for as long as it lives.
class TemporarySecrets {
public:
    TemporarySecrets() { platform::SecretStore::setSharedForTesting(&store); }
    ~TemporarySecrets() { platform::SecretStore::setSharedForTesting(nullptr); }
    QTemporaryDir directory;
    platform::SecretStore store{platform::SecretStore::Backend::fileOnly, directory.path()};
};

// A display for which nothing can be stored: the system gives it no UUID.
class DisplayWithoutUUID : public Display {
public:
    DisplayWithoutUUID() : Display(77, QStringLiteral("Projector"), DisplayType::external, QString(), 50, 50, 50) {}
    std::optional<QString> displayUUID() const override { return std::nullopt; }
};

// Smart-TV controllers that write what they are asked into a journal that outlives them, each line
// starting with the controller's name ("samsung1 connect").
class FakeSamsung : public SamsungSmartController {
public:
    FakeSamsung(std::shared_ptr<QStringList> journal, QString name) : m_journal(std::move(journal)), m_name(std::move(name)) {}
    void setConnectionInfo(const QString& ip, const QString& token) override { note("info " + ip + " " + token); }
    void connect() override { note("connect"); }
    void disconnect() override { note("disconnect"); }
    void sendKey(SamsungRemoteKey key) override { note("key " + QString::number(int(key))); }

private:
    void note(const QString& line) { *m_journal << m_name + " " + line; }
    std::shared_ptr<QStringList> m_journal;
    QString m_name;
};

class FakeLG : public LGSmartController {
public:
    FakeLG(std::shared_ptr<QStringList> journal, QString name) : m_journal(std::move(journal)), m_name(std::move(name)) {}
    void setConnectionInfo(const QString& ip, const QString& key) override { note("info " + ip + " " + key); }
    void connect() override { note("connect"); }
    void disconnect() override { note("disconnect"); }
    void setVolume(int) override {}
    void switchInput(int) override {}
    void sendKey(LGRemoteKey key) override { note("key " + QString::number(int(key))); }
    void setMute(bool) override {}
    bool isMuted() const override { return false; }
    std::optional<bool> supportsDirectVolume() const override { return std::nullopt; }
    bool isApplyingRemoteVolumeUpdate() const override { return false; }
    void selectInputSource(const QString& id) override { note("input " + id); }

private:
    void note(const QString& line) { *m_journal << m_name + " " + line; }
    std::shared_ptr<QStringList> m_journal;
    QString m_name;
};

// Installs store factories that make the fakes ("samsung1", "samsung2", ..., "lg1", ...), and remembers
// each one made without keeping it alive.
class FakeControllerFactories {
public:
    FakeControllerFactories()
    {
        DisplayStore::hooks().makeSamsungController = [this](Display&) {
            auto made = std::make_shared<FakeSamsung>(journal, QStringLiteral("samsung%1").arg(samsung.size() + 1));
            samsung.push_back(made);
            return made;
        };
        DisplayStore::hooks().makeLGController = [this](Display&) {
            auto made = std::make_shared<FakeLG>(journal, QStringLiteral("lg%1").arg(lg.size() + 1));
            lg.push_back(made);
            return made;
        };
    }
    ~FakeControllerFactories()
    {
        DisplayStore::hooks().makeSamsungController = nullptr;
        DisplayStore::hooks().makeLGController = nullptr;
    }
    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    std::vector<std::weak_ptr<FakeSamsung>> samsung;
    std::vector<std::weak_ptr<FakeLG>> lg;
};

} // namespace testing_support
