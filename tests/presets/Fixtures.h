#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace preset_fixtures {

// A hand-written file of tests/presets/fixtures, as stored bytes.
inline QByteArray bytes(const char* name)
{
    QFile file(QStringLiteral(PRESET_FIXTURES "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

inline QJsonArray array(const char* name)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes(name));
    EXPECT_TRUE(doc.isArray()) << name;
    return doc.array();
}

// A JSON object written inline in a test.
inline QJsonObject object(const char* json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    EXPECT_TRUE(doc.isObject()) << json;
    return doc.object();
}

// Where the presets are stored in the user's defaults.
inline const QString presetsKey = QStringLiteral("com_quenmark_lumivo_presets");

} // namespace preset_fixtures
