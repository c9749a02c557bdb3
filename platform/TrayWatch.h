#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QDBusPendingCallWatcher;

// Whether the desktop has a tray that can take a status item now, and word when one comes. Two kinds
// count: a StatusNotifierWatcher (org.kde.StatusNotifierWatcher on the session bus) with a host
// registered, as Qt's tray icon requires; and on X11 an XEmbed tray, the owner of the _NET_SYSTEM_TRAY_S<n>
// selection of Qt's X screen. Neither question goes through Qt: Qt asks the bus once per process and keeps
// the answer, so asking it before the desktop's panel is up would keep the item off the panel for good.
//
// Qt's tray icon asks the watcher itself when the first icon is made, on the thread that makes it, and
// waits for D-Bus's 25 s default before it falls back to XEmbed; Qt 6.4 has no setting that skips the
// question. So a watcher that owns its name but does not answer leaves no tray that can take the item:
// an XEmbed tray counts only beside a watcher that answers or beside none, and the item comes once the
// watcher answers again or leaves the bus.
namespace platform {

class TrayWatch : public QObject, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit TrayWatch(QObject* parent = nullptr);
    ~TrayWatch() override;

    // A tray can take the item now. Waits for the watcher's answer at most 2 s (the bus says at once when
    // there is none), and not at all for a watcher already found silent until it has answered again; and
    // for the X server's.
    static bool trayPresent();

Q_SIGNALS:
    // A tray came, or came back, that can take the item: a watcher that has a host, a host that registered
    // with the watcher, an XEmbed tray that took the selection, or a watcher that stopped answering
    // beside an XEmbed tray and answers again or leaves. May come more than once for one tray.
    void trayAppeared();

private Q_SLOTS:
    // Asks the watcher, unless a question is on its way already, and says trayAppeared when its answer
    // (or the bus's word that there is none) leaves a tray that can take the item.
    void askWatcher();

private:
    void watcherAnswered(QDBusPendingCallWatcher* call);
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    QDBusPendingCallWatcher* m_question = nullptr;
    // News came while the question was on its way.
    bool m_askAgain = false;
    // The XEmbed tray's selection and the message a new owner sends out; 0 off X11.
    quint32 m_traySelection = 0;
    quint32 m_managerAtom = 0;
};

} // namespace platform
