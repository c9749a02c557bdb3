#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

// Whether the desktop has a tray that can hold a status item, and word when one comes. Two kinds count:
// a StatusNotifierWatcher (org.kde.StatusNotifierWatcher on the session bus) with a host registered, as
// Qt's tray icon requires; and on X11 an XEmbed tray, the owner of the _NET_SYSTEM_TRAY_S<n> selection
// of Qt's X screen. Neither question goes through Qt: Qt asks the bus once per process and keeps the
// answer, so asking it before the desktop's panel is up would keep the item off the panel for good.
namespace platform {

class TrayWatch : public QObject, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit TrayWatch(QObject* parent = nullptr);
    ~TrayWatch() override;

    // A tray is there now. Blocks on the watcher's answer (the bus says at once when there is none) and on
    // the X server's.
    static bool trayPresent();

Q_SIGNALS:
    // A tray came, or came back: a watcher that has a host, a host that registered with the watcher, or an
    // XEmbed tray that took the selection. May come more than once for one tray.
    void trayAppeared();

private Q_SLOTS:
    void hostRegistered();

private:
    void askWatcherForHost();
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // The XEmbed tray's selection and the message a new owner sends out; 0 off X11.
    quint32 m_traySelection = 0;
    quint32 m_managerAtom = 0;
};

} // namespace platform
