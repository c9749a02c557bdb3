#pragma once

#include "TestSupport.h"

#include "core/ReferenceModeStore.h"
#include "editors/PresetEditorViewModel.h"
#include "platform/Screens.h"
#include "platform/sim/SimMachine.h"
#include "presets/ScheduleStore.h"
#include "ui/Animation.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <memory>

namespace editors_testing {

inline const QString builtInUUID = QStringLiteral("37D8832A-2D66-02CA-B9F7-8F30A301B230");
inline const QString dellUUID = QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34");
inline const QString lgUUID = QStringLiteral("C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A");
inline const QString unpluggedUUID = QStringLiteral("0F0F0F0F-1111-4222-8333-444455556666");

// One display of a small machine description: identifier, UUID, bounds and extra JSON members.
inline QByteArray displayJson(int id, const QString& uuid, int x, int y, int w, int h, const QByteArray& extra = {})
{
    return QByteArray(R"({"id": )") + QByteArray::number(id) + R"(, "uuid": ")" + uuid.toUtf8()
        + R"(", "productName": "Display )" + QByteArray::number(id) + R"(", "bounds": {"x": )" + QByteArray::number(x)
        + R"(, "y": )" + QByteArray::number(y) + R"(, "width": )" + QByteArray::number(w) + R"(, "height": )"
        + QByteArray::number(h) + "}" + (extra.isEmpty() ? QByteArray() : ", " + extra) + "}";
}

// A machine of the given displays (joined JSON objects) and further top-level members.
inline QByteArray machineJson(const QByteArray& displays, const QByteArray& extra = {})
{
    return R"({"architecture": "arm64", "displays": [)" + displays + "]" + (extra.isEmpty() ? QByteArray() : ", " + extra) + "}";
}

// A display store and reference-mode store of the test's own over a machine the test describes.
class EditorTest : public testing_support::OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        ui::setAnimationsEnabled(false);
    }
    void TearDown() override
    {
        QCoreApplication::processEvents();
        if (modes) {
            ReferenceModeStore::setSharedForTesting(nullptr);
            modes.reset();
        }
        ui::setAnimationsEnabled(true);
        OwnStoreTest::TearDown();
    }
    // Discovers the machine's displays and what reference modes they offer.
    void start(const QByteArray& json)
    {
        machine = testing_support::useMachine(json);
        testing_support::refreshAndWait(installStore());
        modes = std::make_unique<ReferenceModeStore>();
        ReferenceModeStore::setSharedForTesting(modes.get());
        modes->updateConnectedDisplays(store->connectedDisplays());
        modes->refreshReferenceModes(store->connectedDisplays());
        modes->waitForWork();
        QCoreApplication::processEvents();
    }
    // Runs what the model deferred to the next turn of the event loop.
    static void nextTurn() { QCoreApplication::processEvents(); }

    std::shared_ptr<platform::sim::SimMachine> machine;
    std::unique_ptr<ReferenceModeStore> modes;
};

// An editor test that saves: a schedule store of its own (a rename moves schedules) and alerts answered
// with their first button and recorded.
class SavingEditorTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        schedules = std::make_unique<ScheduleStore>();
        ScheduleStore::setSharedForTesting(schedules.get());
        platform::alerts::clearShownAlerts();
        platform::alerts::setPresenter([](const platform::alerts::Alert&) { return 0; });
    }
    void TearDown() override
    {
        platform::alerts::setPresenter(nullptr);
        platform::alerts::clearShownAlerts();
        ScheduleStore::setSharedForTesting(nullptr);
        schedules.reset();
        EditorTest::TearDown();
    }

    std::unique_ptr<ScheduleStore> schedules;
};

inline DisplayArrangementItem item(const QString& uuid, double x, double y, double w, double h, bool isMain = false)
{
    return DisplayArrangementItem{uuid, QPointF(x, y), QSizeF(w, h), isMain};
}

// A preset as the editor stores it, of the displays `uuids`, each included at `brightness`.
inline Preset presetOfDisplays(const QString& name, const QStringList& uuids, int brightness)
{
    Preset preset;
    preset.name = name;
    preset.isLegacyPreset = false;
    std::vector<SavedDisplayState> states;
    for (const QString& uuid : uuids) {
        SavedDisplayState s;
        s.displayName = QStringLiteral("Display");
        s.displayUuid = uuid;
        s.brightness = brightness;
        states.push_back(s);
    }
    preset.displayState = states;
    return preset;
}

} // namespace editors_testing
