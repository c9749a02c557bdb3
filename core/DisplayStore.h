#pragma once

#include "core/Display.h"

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

Q_SIGNALS:
    // Emitted before a published field changes, and whenever observers must redraw (preferences saved).
    void objectWillChange();

private:
    QList<DisplayPtr> m_connectedDisplays;
    DisplayPtr m_syncedDisplay;
};
