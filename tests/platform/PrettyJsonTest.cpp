#include "platform/PrettyJson.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

namespace {

TEST(PrettyJsonTest, TextIsWrittenAsUtf8CharacterForCharacter)
{
    struct Case {
        QString text;
        bool escapeSlashes;
        QByteArray written; // the JSON string, quotes included
    };
    const std::vector<Case> cases{
        {QStringLiteral("Bureau 🙂"), false, QByteArray("\"Bureau \xF0\x9F\x99\x82\"")},
        {QStringLiteral("🙂"), false, QByteArray("\"\xF0\x9F\x99\x82\"")},
        {QStringLiteral("🙂🙃"), false, QByteArray("\"\xF0\x9F\x99\x82\xF0\x9F\x99\x83\"")},
        {QStringLiteral("𠀀显示器"), false, QByteArray("\"\xF0\xA0\x80\x80\xE6\x98\xBE\xE7\xA4\xBA\xE5\x99\xA8\"")},
        {QStringLiteral("Écran 𝄞/2"), true, QByteArray("\"\xC3\x89" "cran \xF0\x9D\x84\x9E\\/2\"")},
        {QStringLiteral("a\"b\\c\n\x01"), false, QByteArray("\"a\\\"b\\\\c\\n\\u0001\"")},
        // Surrogates without their partner cannot be UTF-8; their escapes keep them.
        {QString(QChar(0xD83D)) + QStringLiteral("x"), false, QByteArray("\"\\ud83dx\"")},
        {QStringLiteral("x") + QChar(0xDE42), false, QByteArray("\"x\\ude42\"")},
        {QString(QChar(0xDE42)) + QChar(0xD83D), false, QByteArray("\"\\ude42\\ud83d\"")},
    };
    for (const Case& c : cases) {
        const std::string what = c.text.toStdString();
        EXPECT_EQ(platform::prettyJson(c.text, c.escapeSlashes), c.written) << what;
        // As a key and as a value, the text comes back unchanged.
        const QJsonObject object{{c.text, c.text}};
        const QJsonObject parsed = QJsonDocument::fromJson(platform::prettyJson(object, c.escapeSlashes)).object();
        ASSERT_EQ(parsed.size(), 1) << what;
        EXPECT_EQ(parsed.begin().key(), c.text) << what;
        EXPECT_EQ(parsed.begin().value().toString(), c.text) << what;
    }
}

} // namespace
