#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QThread>

#include <functional>
#include <mutex>

class QUdpSocket;

namespace testing_support {

// Stands where the SSDP group would be: a UDP socket on 127.0.0.1, on its own thread so it answers while
// the test's thread sleeps. Answers each request with the datagrams `reply` gives (none for an empty list).
class FakeSSDPResponder {
public:
    struct Request {
        QByteArray text;
        QHostAddress sender;
        quint16 senderPort = 0;
    };
    // `number` counts requests from 0; `senderPorts` how many different sender ports were seen, this one included.
    using ReplyFunction = std::function<QList<QByteArray>(const Request& request, int number, int senderPorts)>;

    explicit FakeSSDPResponder(ReplyFunction reply = {});
    ~FakeSSDPResponder();

    QHostAddress address() const { return QHostAddress(QHostAddress::LocalHost); }
    quint16 port() const { return m_port; }
    QList<Request> requests() const;
    // Sends datagrams to a sender seen earlier, as a set answering late would.
    void sendTo(const QByteArray& datagram, const QHostAddress& address, quint16 port);

    // A reply that names an LG webOS set.
    static QByteArray lgReply(const QByteArray& friendlyName, const QByteArray& location = "http://127.0.0.1:1/");

private:
    void onReadyRead();

    ReplyFunction m_reply;
    QThread m_thread;
    QUdpSocket* m_socket = nullptr;
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    QList<Request> m_requests;
    QList<quint16> m_senderPorts;
};

} // namespace testing_support
