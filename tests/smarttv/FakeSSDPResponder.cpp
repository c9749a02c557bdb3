/*
 * A UDP responder on loopback whose socket lives on its own QThread, so requests are answered even
 * while the test thread blocks. The constructor starts that thread, moves the socket there, and
 * binds it through a blocking queued call, so port() is valid once construction returns.
 * onReadyRead runs on the worker thread. It records each request under the same mutex that
 * requests() takes, then sends whatever the reply function returns for that request. sendTo and
 * the destructor also run their socket work on the worker thread, again through blocking calls.
 */
#include "FakeSSDPResponder.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace testing_support {

FakeSSDPResponder::FakeSSDPResponder(ReplyFunction reply) : m_reply(std::move(reply))
{
    m_thread.start();
    // The socket is created without a parent, because an object that has a parent cannot be moved
    // to another thread.
    m_socket = new QUdpSocket;
    m_socket->moveToThread(&m_thread);
    // BlockingQueuedConnection waits until the lambda has run on the worker thread, so m_port is
    // written before the constructor returns.
    QMetaObject::invokeMethod(
        m_socket,
        [this] {
            m_socket->bind(QHostAddress::LocalHost, 0);
            m_port = m_socket->localPort();
            QObject::connect(m_socket, &QUdpSocket::readyRead, m_socket, [this] { onReadyRead(); });
        },
        Qt::BlockingQueuedConnection);
}

FakeSSDPResponder::~FakeSSDPResponder()
{
    QUdpSocket* socket = m_socket;
    // The socket is deleted on its own thread, and this is done before the thread is stopped and
    // joined.
    QMetaObject::invokeMethod(socket, [socket] { delete socket; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QList<FakeSSDPResponder::Request> FakeSSDPResponder::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void FakeSSDPResponder::sendTo(const QByteArray& datagram, const QHostAddress& address, quint16 port)
{
    QUdpSocket* socket = m_socket;
    QMetaObject::invokeMethod(
        socket, [socket, datagram, address, port] { socket->writeDatagram(datagram, address, port); },
        Qt::BlockingQueuedConnection);
}

QByteArray FakeSSDPResponder::lgReply(const QByteArray& friendlyName, const QByteArray& location)
{
    return "HTTP/1.1 200 OK\r\n"
           "CACHE-CONTROL: max-age=1800\r\n"
           "LOCATION: " + location + "\r\n"
           "SERVER: WebOS/4.1.0 UPnP/1.0\r\n"
           "ST: urn:lge-com:service:webos-second-screen:1\r\n"
           "FRIENDLYNAME: " + friendlyName + "\r\n"
           "\r\n";
}

void FakeSSDPResponder::onReadyRead()
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        Request request{datagram.data(), datagram.senderAddress(), quint16(datagram.senderPort())};
        int number = 0;
        int senderPorts = 0;
        {
            std::lock_guard lock(m_mutex);
            // `number` is the count taken before appending, so the first request gets 0.
            number = int(m_requests.size());
            m_requests.append(request);
            // Counts distinct sender ports. Requests from ports A, A and then B report 1, 1 and 2.
            if (!m_senderPorts.contains(request.senderPort))
                m_senderPorts.append(request.senderPort);
            senderPorts = int(m_senderPorts.size());
        }
        // With no reply function, requests are only recorded.
        if (!m_reply)
            continue;
        // The reply function runs after the lock is released, so it may call requests() without
        // deadlocking on the non-recursive mutex.
        for (const QByteArray& reply : m_reply(request, number, senderPorts))
            m_socket->writeDatagram(reply, request.sender, request.senderPort);
    }
}

} // namespace testing_support
