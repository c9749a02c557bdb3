#pragma once

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;
class QTimer;

// Whether the desktop has a tray that can take a status item now, and word when one comes. Two kinds
// count: a StatusNotifierWatcher (org.kde.StatusNotifierWatcher on the session bus) with a host
// registered, as Qt's tray icon requires; and on X11 an XEmbed tray, the owner of the _NET_SYSTEM_TRAY_S<n>
// selection of Qt's X screen. Neither question goes through Qt: Qt asks the bus once per process and keeps
// the answer, so asking it before the desktop's panel is up would keep the item off the panel for good.
//
// Qt's tray icon asks the watcher itself, on the thread that makes the first icon, before it falls back to
// XEmbed, and waits for each answer up to D-Bus's 25 s; Qt 6.4 has no setting that skips the question. So
// a watcher counts only while it answers promptly: one that answers late, or not at all, leaves no tray
// that can take the item (an XEmbed tray counts only beside a prompt watcher or beside none), and the item
// comes once it answers promptly again or leaves the bus.
namespace platform {

class TrayWatch : public QObject, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit TrayWatch(QObject* parent = nullptr);
    ~TrayWatch() override;

    // A tray can take the item now. Waits for the watcher's answer no longer than a prompt watcher takes
    // (the bus says at once when there is none), and not at all while the watcher is known to be slow or
    // has a question of Lumivo's waiting longer than that; and for the X server's.
    static bool trayPresent();
    // An XEmbed tray is there and no watcher: the item can be made at once, for Qt's question to the
    // watcher fails at once. Asks the bus and the X server, never a watcher.
    static bool trayWithoutWatcher();

Q_SIGNALS:
    // A tray came, or came back, that can take the item: a watcher that has a host, a host that registered
    // with the watcher, an XEmbed tray that took the selection, or a watcher that answered late or not at
    // all beside an XEmbed tray and answers promptly again or leaves. Said only when there is no watcher,
    // or right after it answered promptly with no question of Lumivo's waiting before Qt's. May come
    // more than once for one tray.
    void trayAppeared();

private Q_SLOTS:
    // Asks the watcher, unless a question is on its way already, and says trayAppeared when its answer
    // (or the bus's word that there is none) leaves a tray that can take the item.
    void askWatcher();

private:
    void watcherAnswered(QDBusPendingCallWatcher* call);
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    QDBusPendingCallWatcher* m_question = nullptr;
    // Whom the question on its way went to, its number among Lumivo's questions to it, and since when.
    QString m_askedOwner;
    quint64 m_askedNumber = 0;
    QElapsedTimer m_askedAt;
    // News came while the question was on its way.
    bool m_askAgain = false;
    // Asks a watcher that answered late again, after a pause.
    QTimer* m_pause;
    // The XEmbed tray's selection and the message a new owner sends out; 0 off X11.
    quint32 m_traySelection = 0;
    quint32 m_managerAtom = 0;
};

} // namespace platform
