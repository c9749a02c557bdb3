#pragma once

#include "core/Display.h"

#include "platform/AVService.h"

#include <QList>
#include <QObject>

// The one owner of the connected displays and the one path by which a control change reaches a display.
class DisplayStore : public QObject {
    Q_OBJECT
public:
    static DisplayStore& shared();
    // Installs another store as the shared one (nullptr restores the default). For tests.
    static void setSharedForTesting(DisplayStore* store);

    DisplayStore();
    ~DisplayStore() override;

    const QList<DisplayPtr>& connectedDisplays() const { return m_connectedDisplays; }
    void setConnectedDisplays(QList<DisplayPtr> displays);

    DisplayPtr syncedDisplay() const { return m_syncedDisplay; }
    void setSyncedDisplay(DisplayPtr display);

    // True while sync writes to its clients.
    bool isSyncInProgress = false;

    // Writes one control of one display by the transport of its effective control mode.
    virtual void setControlValue(ControlType control, Display& display, int value, bool fromSync);

    // Writes one VCP value through an Apple-silicon AV service; runs on the write queue only.
    void writeAppleSiliconDDC(const platform::avs::AVServicePtr& service, uint8_t vcpCode, uint16_t value,
                              bool alternateSource);
    // Whether DDC is discouraged on the port the display hangs on.
    bool isAVServiceDiscouraged(uint32_t displayID);

Q_SIGNALS:
    // Emitted before a published field changes, and whenever observers must redraw (preferences saved).
    void objectWillChange();

private:
    QList<DisplayPtr> m_connectedDisplays;
    DisplayPtr m_syncedDisplay;
};
