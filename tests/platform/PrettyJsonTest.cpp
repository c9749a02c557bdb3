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
        // What would steer a terminal: ESC, BEL, DEL, the C1 controls (CSI, OSC, NEL), the line separator and the
        // direction controls, as escapes. Direction marks and joiners are text.
        {QStringLiteral(u"DELL\x1B]0;x\x07\x7F\u009B31m\u009D\u0085\u2028\u202Eyad\u2066\u2069"), false,
         QByteArray("\"DELL\\u001b]0;x\\u0007\\u007f\\u009b31m\\u009d\\u0085\\u2028\\u202eyad\\u2066\\u2069\"")},
        {QStringLiteral(u"\u00A0\u200E\u0646\u200C\u062F"), false, QByteArray("\"\xC2\xA0\xE2\x80\x8E\xD9\x86\xE2\x80\x8C\xD8\xAF\"")},
        // Surrogates without their partner cannot be UTF-8; their escapes keep them.
        {QString(QChar(0xD83D)) + QStringLiteral("x"), false, QByteArray("\"\\ud83dx\"")},
        {QStringLiteral("x") + QChar(0xDE42), false, QByteArray("\"x\\ude42\"")},
        {QString(QChar(0xDE42)) + QChar(0xD83D), false, QByteArray("\"\\ude42\\ud83d\"")},
    };
    for (const Case& c : cases) {
        const std::string what = c.text.toStdString();
        const platform::PrettyJsonOptions options{.escapeSlashes = c.escapeSlashes, .replaceLoneSurrogates = false};
        EXPECT_EQ(platform::prettyJson(c.text, options), c.written) << what;
        // As a key and as a value, the text comes back unchanged.
        const QJsonObject object{{c.text, c.text}};
        const QJsonObject parsed = QJsonDocument::fromJson(platform::prettyJson(object, options)).object();
        ASSERT_EQ(parsed.size(), 1) << what;
        EXPECT_EQ(parsed.begin().key(), c.text) << what;
        EXPECT_EQ(parsed.begin().value().toString(), c.text) << what;
    }
}

// For strict readers, the halves of a broken pair become U+FFFD; a whole pair and every other character stay.
TEST(PrettyJsonTest, LoneSurrogatesCanBeReplaced)
{
    const platform::PrettyJsonOptions replacing{.escapeSlashes = false, .replaceLoneSurrogates = true};
    EXPECT_EQ(platform::prettyJson(QString(QChar(0xD83D)) + QStringLiteral("x\x01") + QChar(0xDE42), replacing),
              QByteArray("\"\xEF\xBF\xBDx\\u0001\xEF\xBF\xBD\""));
    EXPECT_EQ(platform::prettyJson(QStringLiteral("🙂/"), replacing), QByteArray("\"\xF0\x9F\x99\x82/\""));
    EXPECT_EQ(platform::prettyJson(QJsonObject{{QString(QChar(0xDE42)), QString(QChar(0xDE42)) + QChar(0xD83D)}}, replacing),
              QByteArray("{\n  \"\xEF\xBF\xBD\" : \"\xEF\xBF\xBD\xEF\xBF\xBD\"\n}"));
}

} // namespace
