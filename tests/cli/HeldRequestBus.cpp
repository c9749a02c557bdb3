/*
 * Sits between the programs a test starts and the real session bus. Each connection accepted on
 * the local server gets a Pipe with its own socket to the bus named in DBUS_SESSION_BUS_ADDRESS.
 * Bytes from the bus go straight back to the program. Bytes from the program collect in
 * fromProgram and leave only through forward, which passes the authentication lines and then whole
 * messages measured by messageLength. Until release sets m_released, forward stops at the first
 * message isHandOver matches and marks that pipe held; release clears every hold and drains each
 * buffer in order.
 */
#include "HeldRequestBus.h"

#include <QDir>
#include <QLocalSocket>
#include <QtEndian>

namespace end_to_end {
namespace {

// Where the session bus listens: a path, or a name in the abstract namespace.
struct BusSocket {
    QString name;
    bool abstract = false;
};

// Uses the first unix: entry that has a path= or abstract= key and skips every other transport;
// with none, the name is empty.
BusSocket sessionBusSocket()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    for (const QByteArray& entry : address.split(';')) {
        if (!entry.startsWith("unix:"))
            continue;
        // A pair without '=' gives indexOf -1, so the value becomes the whole pair, which then
        // matches neither key.
        for (const QByteArray& pair : entry.mid(5).split(',')) {
            const QByteArray value = QByteArray::fromPercentEncoding(pair.mid(pair.indexOf('=') + 1));
            if (pair.startsWith("path="))
                return {QString::fromLocal8Bit(value), false};
            if (pair.startsWith("abstract="))
                return {QString::fromLocal8Bit(value), true};
        }
    }
    return {};
}

// The length of the message at the start of `bytes` (D-Bus wire format), or 0 while it is incomplete.
qsizetype messageLength(const QByteArray& bytes)
{
    // The fixed header is 16 bytes and holds both lengths, so nothing can be measured before that.
    if (bytes.size() < 16)
        return 0;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const bool little = bytes.at(0) == 'l';
    const quint32 body = little ? qFromLittleEndian<quint32>(data + 4) : qFromBigEndian<quint32>(data + 4);
    const quint32 fields = little ? qFromLittleEndian<quint32>(data + 12) : qFromBigEndian<quint32>(data + 12);
    // The header fields are padded so the body starts on an 8-byte boundary; for example fields 45
    // gives 16 + 45 = 61, rounded up to 64, and a body of 10 makes a 74-byte message.
    const qsizetype length = ((16 + qsizetype(fields) + 7) & ~qsizetype(7)) + qsizetype(body);
    return bytes.size() >= length ? length : 0;
}

// A call of org.freedesktop.Application.Open: its header fields name the interface and the member.
bool isHandOver(const QByteArray& message)
{
    // Byte 1 is the message type, so replies and signals pass without further checks.
    if (message.at(1) != 1) // a method call
        return false;
    const auto* data = reinterpret_cast<const uchar*>(message.constData());
    const bool little = message.at(0) == 'l';
    const quint32 fields = little ? qFromLittleEndian<quint32>(data + 12) : qFromBigEndian<quint32>(data + 12);
    const QByteArray header = message.mid(16, fields);
    // A member name on the wire is a 32-bit length in the message's byte order, the text and a
    // nul, so the pattern follows the byte order; only the header fields are searched, never the
    // body.
    const QByteArray member = little ? QByteArray("\x04\0\0\0Open\0", 9) : QByteArray("\0\0\0\x04Open\0", 9);
    return header.contains(member) && header.contains(QByteArray("org.freedesktop.Application\0", 28));
}

} // namespace

struct HeldRequestBus::Pipe {
    QLocalSocket* program = nullptr;
    QLocalSocket bus;
    QByteArray fromProgram; // not passed on yet
    // Until a BEGIN line has gone through, fromProgram is read as text lines.
    bool authenticated = false;
    bool held = false;
};

HeldRequestBus::HeldRequestBus(const QString& directory)
{
    const QString path = QDir(directory).filePath(QStringLiteral("held-request-bus"));
    // A socket file left in the directory by an earlier run would make listen fail.
    QLocalServer::removeServer(path);
    if (!m_server.listen(path))
        return;
    m_address = QStringLiteral("unix:path=") + path;
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* program = m_server.nextPendingConnection()) {
            // Each Pipe stays at one heap address behind its unique_ptr, so the reference p
            // captured below stays valid when m_pipes reallocates.
            auto pipe = std::make_unique<Pipe>();
            Pipe& p = *pipe;
            p.program = program;
            const BusSocket bus = sessionBusSocket();
            if (bus.abstract)
                p.bus.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
            p.bus.connectToServer(bus.name);
            // Blocks for up to five seconds; a program whose bus side cannot connect is cut off
            // and gets no Pipe.
            if (!p.bus.waitForConnected(5000)) {
                program->disconnectFromServer();
                continue;
            }
            connect(program, &QLocalSocket::readyRead, this, [this, &p] {
                p.fromProgram += p.program->readAll();
                forward(p);
            });
            // The bus side is never held, so authentication replies and answers to earlier calls
            // still reach a held program.
            connect(&p.bus, &QLocalSocket::readyRead, this, [&p] { p.program->write(p.bus.readAll()); });
            connect(program, &QLocalSocket::disconnected, this, [&p] { p.bus.disconnectFromServer(); });
            connect(&p.bus, &QLocalSocket::disconnected, this, [&p] { p.program->disconnectFromServer(); });
            m_pipes.push_back(std::move(pipe));
            forward(p);
        }
    });
}

// m_pipes is destroyed before m_server, which still owns the program sockets; cutting every signal
// connection first keeps a late signal from reaching a freed Pipe.
HeldRequestBus::~HeldRequestBus()
{
    for (const auto& pipe : m_pipes) {
        pipe->bus.disconnect();
        pipe->program->disconnect();
    }
}

bool HeldRequestBus::holding() const
{
    for (const auto& pipe : m_pipes)
        if (pipe->held)
            return true;
    return false;
}

void HeldRequestBus::release()
{
    // Set before forwarding, so neither the waiting hand-over nor any later one is held again.
    m_released = true;
    for (const auto& pipe : m_pipes) {
        pipe->held = false;
        forward(*pipe);
    }
}

void HeldRequestBus::forward(Pipe& pipe)
{
    // The authentication is lines of text up to BEGIN; messages follow.
    while (!pipe.authenticated) {
        const qsizetype end = pipe.fromProgram.indexOf("\r\n");
        if (end < 0)
            return;
        QByteArray line = pipe.fromProgram.left(end + 2);
        pipe.fromProgram.remove(0, end + 2);
        pipe.bus.write(line);
        // A client sends one nul byte before its first line, so that line only compares after the
        // byte is dropped.
        if (line.startsWith('\0'))
            line.remove(0, 1);
        pipe.authenticated = line == "BEGIN\r\n";
    }
    while (!pipe.held) {
        const qsizetype length = messageLength(pipe.fromProgram);
        if (length == 0)
            return;
        const QByteArray message = pipe.fromProgram.left(length);
        // The hand-over stays at the front of fromProgram and nothing behind it is sent, so order
        // is kept when release drains the buffer.
        if (!m_released && isHandOver(message)) {
            pipe.held = true;
            return;
        }
        pipe.bus.write(message);
        pipe.fromProgram.remove(0, length);
    }
}

} // namespace end_to_end
