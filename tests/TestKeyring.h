#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

namespace testing_support {

// A keyring of the test's own on the session bus that refuses every call, as a locked keyring whose
// unlock prompt was dismissed does, or never answers at all. libsecret is pointed at it through its own
// variable.
class TestKeyring : public QDBusVirtualObject {
public:
    enum Behaviour { refuses, neverAnswers };
    explicit TestKeyring(Behaviour behaviour = refuses)
        : m_behaviour(behaviour), m_name(QStringLiteral("com.orvel.LumivoTest.Keyring%1").arg(QCoreApplication::applicationPid()))
    {
        auto bus = QDBusConnection::sessionBus();
        registered = bus.registerService(m_name)
            && bus.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), this, QDBusConnection::SubPath);
        qputenv("SECRET_SERVICE_BUS_NAME", m_name.toUtf8());
    }
    ~TestKeyring() override
    {
        qunsetenv("SECRET_SERVICE_BUS_NAME");
        auto bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QStringLiteral("/org/freedesktop/secrets"), QDBusConnection::UnregisterTree);
        bus.unregisterService(m_name);
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        ++calls;
        if (m_behaviour == neverAnswers)
            return true;
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.IsLocked"),
                                                 QStringLiteral("The collection is locked.")));
        return true;
    }
    const QString& name() const { return m_name; }
    bool registered = false;
    int calls = 0;

private:
    Behaviour m_behaviour;
    QString m_name;
};

} // namespace testing_support
