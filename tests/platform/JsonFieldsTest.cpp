/*
 * Tests JsonFields, a reader over one QJsonObject that fetches fields by name and type. It treats
 * missing or null optional fields as absent and records an error only for the first field that is
 * missing when required or has the wrong type. ok() and error() report that state after the reads.
 * The static wholeNumber converts a single value to qint64 only when it is an exact integer.
 */
#include "platform/JsonFields.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <functional>
#include <string>
#include <vector>

using platform::JsonFields;

namespace {

// Invalid JSON or a non-object document yields an empty object, which then reads as having no
// fields.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(JsonFieldsTest, ReadsPresentFieldsOfEveryType)
{
    JsonFields f(parse(R"({"s": "text", "b": true, "i": 12, "wholeDouble": 3.0, "n": 0.25,
                           "o": {"k": 1}, "a": [1, 2], "nul": null})"));
    EXPECT_EQ(f.requiredString(QStringLiteral("s")), QStringLiteral("text"));
    EXPECT_TRUE(f.requiredBool(QStringLiteral("b")));
    EXPECT_EQ(f.requiredInteger(QStringLiteral("i")), 12);
    EXPECT_EQ(f.requiredInteger(QStringLiteral("wholeDouble")), 3) << "a fraction part of zero is still whole";
    EXPECT_EQ(f.requiredNumber(QStringLiteral("n")), 0.25);
    EXPECT_EQ(f.requiredNumber(QStringLiteral("i")), 12.0);
    EXPECT_EQ(f.optionalObject(QStringLiteral("o")), std::optional<QJsonObject>(QJsonObject{{QStringLiteral("k"), 1}}));
    EXPECT_EQ(f.optionalArray(QStringLiteral("a")), std::optional<QJsonArray>(QJsonArray{1, 2}));
    // Missing and null optional fields are simply absent.
    EXPECT_EQ(f.optionalString(QStringLiteral("nul")), std::nullopt);
    EXPECT_EQ(f.optionalInteger(QStringLiteral("absent")), std::nullopt);
    // ok() is checked after every read, so none of the reads above, including the absent optional
    // ones, may set an error.
    EXPECT_TRUE(f.ok()) << f.error().toStdString();
}

// read performs one or more reads on the fields, and error is the exact message expected
// afterwards.
struct BadField {
    const char* name;
    const char* json;
    std::function<void(JsonFields&)> read;
    const char* error;
};

TEST(JsonFieldsTest, FirstBadFieldIsNamed)
{
    // A required field set to null reads as missing, and the text "2" is not a whole number.
    const std::vector<BadField> cases = {
        {"RequiredMissing", R"({})", [](JsonFields& f) { f.requiredString(QStringLiteral("name")); },
         R"("name" is missing)"},
        {"RequiredNull", R"({"id": null})", [](JsonFields& f) { f.requiredInteger(QStringLiteral("id")); },
         R"("id" is missing)"},
        {"NotText", R"({"name": 5})", [](JsonFields& f) { f.optionalString(QStringLiteral("name")); },
         R"("name" is not a text)"},
        {"RequiredWrongType", R"({"on": "yes"})", [](JsonFields& f) { f.requiredBool(QStringLiteral("on")); },
         R"("on" is not a Boolean)"},
        {"Fraction", R"({"count": 2.5})", [](JsonFields& f) { f.optionalInteger(QStringLiteral("count")); },
         R"("count" is not a whole number)"},
        {"IntegerAsText", R"({"count": "2"})", [](JsonFields& f) { f.requiredInteger(QStringLiteral("count")); },
         R"("count" is not a whole number)"},
        {"NumberAsText", R"({"level": "0.5"})", [](JsonFields& f) { f.optionalNumber(QStringLiteral("level")); },
         R"("level" is not a number)"},
        {"NotObject", R"({"o": []})", [](JsonFields& f) { f.optionalObject(QStringLiteral("o")); },
         R"("o" is not an object)"},
        {"NotArray", R"({"a": {}})", [](JsonFields& f) { f.optionalArray(QStringLiteral("a")); },
         R"("a" is not an array)"},
        {"FirstWins", R"({"a": 1, "b": 2})",
         [](JsonFields& f) {
             // Reads a and b fail as non-text, and c is missing, yet only the first failure, a, is
             // kept.
             f.optionalString(QStringLiteral("a"));
             f.optionalString(QStringLiteral("b"));
             f.requiredString(QStringLiteral("c"));
         },
         R"("a" is not a text)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JsonFields f(parse(c.json));
        c.read(f);
        EXPECT_FALSE(f.ok());
        EXPECT_EQ(f.error(), QString::fromUtf8(c.error));
    }
}

TEST(JsonFieldsTest, WholeNumberLimits)
{
    struct Case {
        QJsonValue value;
        std::optional<qint64> expected;
    };
    // A qint64 past 2^53 stays exact, while 1e300 is out of range and becomes nullopt; text and
    // Booleans never convert.
    const std::vector<Case> cases = {
        {QJsonValue(qint64(9007199254740993LL)), 9007199254740993LL}, // kept exact past 2^53
        {QJsonValue(-4.0), -4},
        {QJsonValue(1e300), std::nullopt},
        {QJsonValue(0.1), std::nullopt},
        {QJsonValue(QStringLiteral("1")), std::nullopt},
        {QJsonValue(true), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QJsonDocument(QJsonArray{c.value}).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(JsonFields::wholeNumber(c.value), c.expected);
    }
}

} // namespace
