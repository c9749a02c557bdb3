#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace end_to_end {

// A way to the test's session bus for the programs a test starts, through a socket of its own: it passes
// every byte on as it comes, both ways, except that once a program sends its first hand-over (a call of
// org.freedesktop.Application.Open), that call and whatever the program sends after it wait here until
// `release`, as on a bus slow to take the request in. Meanwhile the test may give the application's name
// to another owner: the program has looked the owner up, and its request has not reached the bus yet.
class HeldRequestBus : public QObject {
public:
    // Listens on a socket in `directory`.
    explicit HeldRequestBus(const QString& directory);
    ~HeldRequestBus() override;

    // For DBUS_SESSION_BUS_ADDRESS; empty when the socket could not be made.
    QString address() const { return m_address; }
    // A hand-over waits here.
    bool holding() const;
    // Sends it on, and everything after it; no later hand-over is held.
    void release();

private:
    struct Pipe;
    void forward(Pipe& pipe);

    QLocalServer m_server;
    QString m_address;
    std::vector<std::unique_ptr<Pipe>> m_pipes;
    bool m_released = false;
};

} // namespace end_to_end
