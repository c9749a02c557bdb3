/*
 * Tests the command-line output path. CLIResponse::decode turns reply text into success, error and
 * optional data. renderResponse and renderStatusTable then print that data either for people or as
 * JSON, building on humanText, label, valueText and jsonText, which are also tested directly. The
 * tests expect a reply that cannot be read to throw ReplyDecodingError and a reply with success
 * false to throw a CLIError of kind serverError; the helpers below turn each into a string that
 * can be compared. Most tests are tables of cases run under SCOPED_TRACE, with expected text
 * written exactly, including padding, blank lines and final newlines.
 */
#include "cli/OutputFormatter.h"
#include "platform/PrettyJson.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <ostream>

// Readable failure messages for Qt text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace OutputFormatter;

// Any JSON value, scalars included (Qt only parses objects and arrays at the top level).
QJsonValue json(const char* text)
{
    QJsonParseError error;
    // Wrapping the text in brackets lets a bare scalar such as 42 or "a" parse as the single
    // element of an array.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]", &error);
    // A bad literal fails the test but still returns, and at(0) of the empty array then gives an
    // undefined value.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.array().at(0);
}

QByteArray success(const char* data)
{
    // The data text is pasted in unchanged, so it must be valid JSON itself.
    return QByteArray(R"({"success": true, "data": )") + data + "}";
}

QString utf8(const char* text)
{
    // Expected texts hold UTF-8 literals such as "…", "é" and emoji, which need a UTF-8 decode to
    // compare equal.
    return QString::fromUtf8(text);
}

// The reason a call refused the reply with, or "" when it did not throw.
QString decodingFailure(const std::function<void()>& call)
{
    // Only ReplyDecodingError is caught; any other exception leaves the helper and fails the test.
    try {
        call();
    } catch (const ReplyDecodingError& e) {
        return e.description();
    }
    return QString();
}

// The server error a call threw, or nothing.
std::optional<QString> serverFailure(const std::function<void()>& call)
{
    try {
        call();
    } catch (const CLIError& e) {
        // A CLIError of any other kind is reported as a failure, but its description is still
        // returned.
        EXPECT_EQ(e.kind(), CLIError::Kind::serverError);
        return e.description();
    }
    return std::nullopt;
}

// The keys here are deliberately scattered; officeMonitorBlock below shows that the printed order
// comes from the printer, not from the reply.
const char* const officeMonitor = R"({
    "showsVolumeControl": true, "showsContrastControl": true, "showsBrightnessControl": true,
    "hasLGSmartControl": false, "hasSamsungSmartControl": false, "supportsUltraBright": false,
    "inputSource": {"name": "Input A", "code": 15},
    "maxVolume": 100, "maxContrast": 100, "maxBrightness": 100, "xdrBrightness": 0,
    "volume": 30, "contrast": 50, "brightness": 70,
    "isBuiltin": false, "controlMode": "external", "type": "external",
    "uuid": "6B1A2C3D-0000-4000-8000-00000000000A", "displayName": "Office Monitor"
})";

// The title, displayName, is not repeated among the members, and each value is printed by its
// kind: booleans as Yes/No, the inputSource object as sorted "key: value" pairs.
const char* const officeMonitorBlock = "  Uuid: 6B1A2C3D-0000-4000-8000-00000000000A\n"
                                       "  Type: external\n"
                                       "  Control Mode: external\n"
                                       "  Is Builtin: No\n"
                                       "  Brightness: 70\n"
                                       "  Contrast: 50\n"
                                       "  Volume: 30\n"
                                       "  Xdr Brightness: 0\n"
                                       "  Max Brightness: 100\n"
                                       "  Max Contrast: 100\n"
                                       "  Max Volume: 100\n"
                                       "  Input Source: code: 15, name: Input A\n"
                                       "  Supports Ultra Bright: No\n"
                                       "  Has Samsung Smart Control: No\n"
                                       "  Has LG Smart Control: No\n"
                                       "  Shows Brightness Control: Yes\n"
                                       "  Shows Contrast Control: Yes\n"
                                       "  Shows Volume Control: Yes\n";

// ---- Decoding the reply ----

TEST(ReplyDecoding, RefusesWhatIsNotAReply)
{
    // Four levels of refusal, checked in this order: text that is not one JSON document, including
    // trailing text and "1, 2"; a document that is not an object; a "success" that is not exactly
    // a Boolean under that exact key; and an "error" that is present but neither text nor null.
    const struct {
        const char* reply;
        const char* reason;
    } cases[] = {
        {"", "The reply from Lumivo is not valid JSON."},
        {R"({"success": tru)", "The reply from Lumivo is not valid JSON."},
        {R"({"success": true} trailing)", "The reply from Lumivo is not valid JSON."},
        {"1, 2", "The reply from Lumivo is not valid JSON."},
        {"42", "The reply from Lumivo is not a JSON object."},
        {R"("success")", "The reply from Lumivo is not a JSON object."},
        {R"([{"success": true}])", "The reply from Lumivo is not a JSON object."},
        {"{}", "The reply from Lumivo has no Boolean \"success\"."},
        {R"({"success": 1})", "The reply from Lumivo has no Boolean \"success\"."},
        {R"({"success": 0})", "The reply from Lumivo has no Boolean \"success\"."},
        {R"({"success": "true"})", "The reply from Lumivo has no Boolean \"success\"."},
        {R"({"success": null})", "The reply from Lumivo has no Boolean \"success\"."},
        {R"({"Success": true})", "The reply from Lumivo has no Boolean \"success\"."},
        {R"({"success": false, "error": 5})", "The reply from Lumivo has an \"error\" that is not text."},
        {R"({"success": false, "error": {"message": "x"}})", "The reply from Lumivo has an \"error\" that is not text."},
        {R"({"success": false, "error": false})", "The reply from Lumivo has an \"error\" that is not text."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(decodingFailure([&] { CLIResponse::decode(c.reply); }), utf8(c.reason));
    }
}

TEST(ReplyDecoding, ReadsSuccessErrorAndData)
{
    // Null stands for absence: a null error or null data decodes like a missing one. Empty text,
    // false, 0 and [] are real values and are kept. Keys the decoder does not know, such as
    // requestId, are ignored.
    const struct {
        const char* reply;
        bool success;
        std::optional<QString> error;
        const char* data; // JSON of the expected data, or nullptr for none
    } cases[] = {
        {R"({"success": true})", true, std::nullopt, nullptr},
        {R"({"success": false})", false, std::nullopt, nullptr},
        {R"({"success": false, "error": "Display not found"})", false, QStringLiteral("Display not found"), nullptr},
        {R"({"success": false, "error": null})", false, std::nullopt, nullptr},
        {R"({"success": true, "error": ""})", true, QString(""), nullptr},
        {R"({"success": true, "data": null})", true, std::nullopt, nullptr},
        {R"({"success": true, "data": false})", true, std::nullopt, "false"},
        {R"({"success": true, "data": 0})", true, std::nullopt, "0"},
        {R"({"success": true, "data": ""})", true, std::nullopt, R"("")"},
        {R"({"success": true, "data": []})", true, std::nullopt, "[]"},
        {R"({"success": true, "data": {"a": [1, {"b": null}], "c": {"d": "e"}}})", true, std::nullopt,
         R"({"a": [1, {"b": null}], "c": {"d": "e"}})"},
        {R"({"requestId": "X", "success": true, "version": 2})", true, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const CLIResponse response = CLIResponse::decode(c.reply);
        EXPECT_EQ(response.success, c.success);
        EXPECT_EQ(response.error, c.error);
        // ASSERT rather than EXPECT, because the next lines dereference data.
        ASSERT_EQ(response.data.has_value(), c.data != nullptr);
        if (c.data) {
            EXPECT_EQ(*response.data, json(c.data));
        }
    }
}

TEST(ReplyDecoding, WholeNumbersStayIntegers)
{
    // A number without a fraction keeps the 64-bit integer type as long as it fits.
    // 9223372036854775807 is the largest that does; 100000000000000000000 is larger and becomes a
    // double.
    const struct {
        const char* number;
        int type;
    } cases[] = {
        {"50", QMetaType::LongLong},
        {"-7", QMetaType::LongLong},
        {"9223372036854775807", QMetaType::LongLong},
        {"50.5", QMetaType::Double},
        {"0.25", QMetaType::Double},
        {"100000000000000000000", QMetaType::Double},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // Each number appears once as an object member and once inside an array, so neither
        // position may lose its type.
        const QByteArray reply = QByteArray(R"({"success": true, "data": {"list": [)") + c.number + R"(], "value": )"
            + c.number + "}}";
        const QJsonObject data = CLIResponse::decode(reply).data->toObject();
        EXPECT_EQ(data.value(QLatin1String("value")).toVariant().typeId(), c.type);
        EXPECT_EQ(data.value(QLatin1String("list")).toArray().at(0).toVariant().typeId(), c.type);
    }
}

// ---- The reply as printed ----

TEST(RenderResponse, SuccessWithoutDataSaysOKOnlyToPeople)
{
    // A success with no data prints "OK" for people but nothing as JSON, so a script reading JSON
    // sees empty output.
    for (const char* reply : {R"({"success": true})", R"({"success": true, "data": null})"}) {
        SCOPED_TRACE(reply);
        EXPECT_EQ(renderResponse(reply, OutputFormat::human), QStringLiteral("OK\n"));
        EXPECT_EQ(renderResponse(reply, OutputFormat::json), QString());
    }
}

TEST(RenderResponse, PrintsTheDataInTheAskedFormat)
{
    const QByteArray reply = success(R"({"name": "Evening", "id": 3})");
    EXPECT_EQ(renderResponse(reply, OutputFormat::human), QStringLiteral("Evening\n  Id: 3\n"));
    // The JSON form sorts keys (id before name), indents by two spaces and puts " : " between key
    // and value.
    EXPECT_EQ(renderResponse(reply, OutputFormat::json), QStringLiteral("{\n  \"id\" : 3,\n  \"name\" : \"Evening\"\n}\n"));
}

TEST(RenderResponse, FailureBecomesAServerError)
{
    // Without error text the description falls back to "Unknown error", and data on a failed reply
    // does not change the description. Both renderers and both formats must throw the same server
    // error.
    const struct {
        const char* reply;
        const char* description;
    } cases[] = {
        {R"({"success": false, "error": "Display not found: 9"})", "Display not found: 9"},
        {R"({"success": false})", "Unknown error"},
        {R"({"success": false, "error": null, "data": {"id": 1}})", "Unknown error"},
    };
    for (const auto& c : cases) {
        for (const OutputFormat format : {OutputFormat::human, OutputFormat::json}) {
            SCOPED_TRACE(c.reply);
            EXPECT_EQ(serverFailure([&] { renderResponse(c.reply, format); }), utf8(c.description));
            EXPECT_EQ(serverFailure([&] { renderStatusTable(c.reply, format); }), utf8(c.description));
        }
    }
}

// A failure that still changed something carries what it did, printed as data is, before the error.
TEST(RenderResponse, AFailureWithDataKeepsItForStandardOutput)
{
    const QByteArray reply = R"({"success": false, "error": "brightness of AOC: the monitor did not accept the change",
        "data": [{"displayName": "DELL", "brightness": 40, "changed": ["brightness"]},
                 {"displayName": "AOC", "brightness": 80, "failed": {"brightness": "the monitor did not accept the change"}}]})";
    // The JSON case is checked by parsing its output rather than by exact text; the human case
    // numbers the records, puts a blank line between them, joins the "changed" array with commas
    // and prints the "failed" object as "key: value".
    const struct {
        OutputFormat format;
        const char* output;
    } cases[] = {
        {OutputFormat::human, "[0] DELL\n  Brightness: 40\n  Changed: brightness\n\n"
                              "[1] AOC\n  Brightness: 80\n  Failed: brightness: the monitor did not accept the change\n"},
        {OutputFormat::json, nullptr},
    };
    for (const auto& c : cases) {
        try {
            renderResponse(reply, c.format);
            // Reached only if renderResponse returned instead of throwing.
            ADD_FAILURE() << "no error";
        } catch (const CLIError& e) {
            EXPECT_EQ(e.description(), QStringLiteral("brightness of AOC: the monitor did not accept the change"));
            if (c.output) {
                EXPECT_EQ(e.output(), QString::fromUtf8(c.output));
            } else {
                const QJsonDocument printed = QJsonDocument::fromJson(e.output().toUtf8());
                EXPECT_EQ(printed.array().size(), 2);
                EXPECT_EQ(printed.array().at(1).toObject().value(QStringLiteral("failed")).toObject().value(QStringLiteral("brightness")).toString(),
                          QStringLiteral("the monitor did not accept the change"));
            }
        }
    }
    // Without data nothing goes to standard output.
    try {
        renderResponse(R"({"success": false, "error": "x"})", OutputFormat::json);
    } catch (const CLIError& e) {
        EXPECT_TRUE(e.output().isEmpty());
    }
}

TEST(RenderResponse, UnreadableReplyIsNotAServerError)
{
    // A reply that cannot be decoded must surface as ReplyDecodingError, not as a server error,
    // from either renderer and in either format.
    for (const OutputFormat format : {OutputFormat::human, OutputFormat::json}) {
        EXPECT_EQ(decodingFailure([&] { renderResponse("{\"success\": 1}", format); }),
                  QStringLiteral("The reply from Lumivo has no Boolean \"success\"."));
        EXPECT_EQ(decodingFailure([&] { renderStatusTable("not json", format); }),
                  QStringLiteral("The reply from Lumivo is not valid JSON."));
    }
}

// ---- The human printer ----

TEST(HumanText, DisplayRecordInItsKeyOrder)
{
    // Even a single record in an array gets a numbered title, "[0]".
    const QByteArray reply = QByteArray(R"({"success": true, "data": [)") + officeMonitor + "]}";
    EXPECT_EQ(renderResponse(reply, OutputFormat::human), QStringLiteral("[0] Office Monitor\n") + officeMonitorBlock);
}

TEST(HumanText, RecordsAreNumberedAndSeparatedByABlankLine)
{
    // The second record has the same members under a different title; the expected text has one
    // blank line between the two blocks and numbers them from zero.
    const QString second = QString::fromUtf8(officeMonitor)
                               .replace(QStringLiteral("Office Monitor"), QStringLiteral("Studio Display"));
    const QJsonValue records = json((QByteArray("[") + officeMonitor + ", " + second.toUtf8() + "]").constData());
    EXPECT_EQ(humanText(records), QStringLiteral("[0] Office Monitor\n") + officeMonitorBlock + QStringLiteral("\n[1] Studio Display\n")
                                      + officeMonitorBlock);
}

TEST(HumanText, Objects)
{
    // With no name or displayName, members print alphabetically by key. With a title, the keys on
    // the printer's fixed list come first in that list's order, then the rest alphabetically.
    // displayName takes the title over name and name is dropped. A title that is not text prints
    // as its value and a null title as "-". An empty array prints as a label followed by an empty
    // value, and an empty object prints nothing at all.
    const struct {
        const char* what;
        const char* value;
        const char* text;
    } cases[] = {
        {"sync info has no title and lists its members alphabetically",
         R"({"sourceDisplayUUID": "6B1A", "sourceDisplayName": "Office Monitor", "isEnabled": true})",
         "  Is Enabled: Yes\n"
         "  Source Display Name: Office Monitor\n"
         "  Source Display UUID: 6B1A\n"},
        {"without a title the key order does not apply", R"({"volume": 3, "id": "x", "brightness": 1})",
         "  Brightness: 1\n"
         "  Id: x\n"
         "  Volume: 3\n"},
        {"with a title it does, then the rest alphabetically",
         R"({"name": "Evening", "zeta": 1, "isEnabled": true, "alpha": 2, "id": "P1", "trigger": "sunset", "presetName": "Dim"})",
         "Evening\n"
         "  Id: P1\n"
         "  Trigger: sunset\n"
         "  Preset Name: Dim\n"
         "  Is Enabled: Yes\n"
         "  Alpha: 2\n"
         "  Zeta: 1\n"},
        {"displayName wins the title and name is not repeated", R"({"name": "DELL U2720Q", "displayName": "Left", "id": 2})",
         "Left\n"
         "  Id: 2\n"},
        {"a title that is not text", R"({"name": 7, "isLegacy": true})",
         "7\n"
         "  Is Legacy: Yes\n"},
        {"a null title", R"({"displayName": null, "type": "virtual"})",
         "-\n"
         "  Type: virtual\n"},
        {"null and empty members", R"({"name": "Preset", "createdOn": null, "displays": []})",
         "Preset\n"
         "  Created On: -\n"
         "  Displays: \n"},
        {"an empty object prints nothing", "{}", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(humanText(json(c.value)), utf8(c.text));
    }
}

TEST(HumanText, ArraysAndScalars)
{
    // The elements of an array print one per line. A record with a title is numbered by its index
    // in the array, so after an untitled record the next one is "[1]". A blank line follows an
    // object only when something comes after it, and a nested array is joined on one line.
    const struct {
        const char* value;
        const char* text;
    } cases[] = {
        {"[]", ""},
        {R"(["a", 1, true, null])", "a\n1\nYes\n-\n"},
        {R"([{"name": "A"}, "x", {"name": "B", "id": 1}])", "[0] A\n\nx\n[2] B\n  Id: 1\n"},
        {R"([{"id": 5}, {"name": "B"}])", "  Id: 5\n\n[1] B\n"},
        {R"([[1, 2], {"b": 1, "a": 2}])", "1, 2\n  A: 2\n  B: 1\n"},
        {R"("Office Monitor")", "Office Monitor\n"},
        {"50.5", "50.5\n"},
        {"false", "No\n"},
        {R"("")", "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(humanText(json(c.value)), utf8(c.text));
    }
}

TEST(Label, SplitsWordsAndKeepsAcronymsWhole)
{
    // A word starts where a capital follows a lower-case letter or a digit. A run of capitals
    // stays together, except that its last capital starts the next word when a lower-case letter
    // follows it: "URLPath" becomes "URL Path". The first letter is capitalised even outside
    // ASCII, and underscores do not split.
    const struct {
        const char* key;
        const char* label;
    } cases[] = {
        {"controlMode", "Control Mode"},
        {"isBuiltin", "Is Builtin"},
        {"xdrBrightness", "Xdr Brightness"},
        {"hasLGSmartControl", "Has LG Smart Control"},
        {"hasSamsungSmartControl", "Has Samsung Smart Control"},
        {"sourceDisplayUUID", "Source Display UUID"},
        {"uuid", "Uuid"},
        {"id", "Id"},
        {"URL", "URL"},
        {"URLPath", "URL Path"},
        {"anLGTV", "An LGTV"},
        {"a", "A"},
        {"aB", "A B"},
        {"Name", "Name"},
        {"écranPrincipal", "Écran Principal"},
        {"max_volume2", "Max_volume2"},
        {"hdmi2Input", "Hdmi2 Input"},
        // A hidden character is spelled, and its spelling's capitals begin no word.
        {"red\x1B", "Red\\u001B"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(label(utf8(c.key)), utf8(c.label));
    }
}

TEST(ValueText, EachKindOnOneLine)
{
    // Numbers print in the shortest form that reads back to the same value, so 0.1 stays 0.1 and
    // 1e20 prints as 1e+20. In arrays and objects, nested arrays are flattened into one comma
    // list, and an empty one still adds an empty item, as in "1, 2, , 3". Object keys are printed
    // raw, not as labels, and sorted by code unit, so "B" comes before "a". An array of objects
    // merges into a single list.
    const struct {
        const char* value;
        const char* text;
    } cases[] = {
        {R"("external")", "external"},
        {R"("")", ""},
        {"null", "-"},
        {"true", "Yes"},
        {"false", "No"},
        {"70", "70"},
        {"-3", "-3"},
        {"9223372036854775807", "9223372036854775807"},
        {"50.5", "50.5"},
        {"0.25", "0.25"},
        {"-2.5", "-2.5"},
        {"0.1", "0.1"},
        {"0.30000000000000004", "0.30000000000000004"},
        {"3.14159265358979", "3.14159265358979"},
        {"1e20", "1e+20"},
        {"100000000000000000000", "1e+20"},
        {"[]", ""},
        {"{}", ""},
        {R"([1, "a", null, false])", "1, a, -, No"},
        {"[[1, 2], [], [3]]", "1, 2, , 3"},
        {R"({"name": "Input A", "code": 15})", "code: 15, name: Input A"},
        {R"({"controlMode": "ddc"})", "controlMode: ddc"},
        {R"({"b": {"y": 2, "x": 1}, "a": [true, null]})", "a: Yes, -, b: x: 1, y: 2"},
        {R"([{"b": 1, "a": 2}, {"c": 3}])", "a: 2, b: 1, c: 3"},
        {R"({"b": 1, "B": 2, "a": 3})", "B: 2, a: 3, b: 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(valueText(json(c.value)), utf8(c.text));
    }
}

// ---- JSON output ----

TEST(JsonText, PrettySortedWithEscapedSlashes)
{
    // Keys are sorted, every "/" is written as "\/", and the text ends with one newline, even for
    // a bare string or an empty array.
    EXPECT_EQ(jsonText(json(R"({"path": "/tmp/a", "b": 1, "a": [1, 2.5, null]})")),
              QStringLiteral("{\n"
                             "  \"a\" : [\n"
                             "    1,\n"
                             "    2.5,\n"
                             "    null\n"
                             "  ],\n"
                             "  \"b\" : 1,\n"
                             "  \"path\" : \"\\/tmp\\/a\"\n"
                             "}\n"));
    EXPECT_EQ(jsonText(json(R"("a/b")")), QStringLiteral("\"a\\/b\"\n"));
    EXPECT_EQ(jsonText(json("[]")), QStringLiteral("[]\n"));
}

// Half a surrogate pair, in a name another program stored: a strict reader (jq) refuses its \u escape and the
// whole output with it, so the printed JSON carries U+FFFD in its place; the human form still spells it.
TEST(JsonText, HalfASurrogatePairIsPrintedAsTheReplacementCharacter)
{
    // Cases cover a lone high or low half in the middle or at the end, two halves in the wrong
    // order, and a whole pair, which must pass through unchanged.
    const QChar high(0xD800), low(0xDC00);
    const struct {
        const char* what;
        QString name;
        QString json;  // the name in the printed JSON
        QString human; // as a title line prints it
    } cases[] = {
        {"a high half before a letter", QStringLiteral("Bad") + high + QStringLiteral("X"), QStringLiteral(u"Bad\uFFFDX"),
         QStringLiteral("Bad\\uD800X")},
        {"a low half at the end", QStringLiteral("Lo") + low, QStringLiteral(u"Lo\uFFFD"), QStringLiteral("Lo\\uDC00")},
        {"a high half at the end", QStringLiteral("Hi") + high, QStringLiteral(u"Hi\uFFFD"), QStringLiteral("Hi\\uD800")},
        {"the halves the wrong way round", QString(low) + high, QStringLiteral(u"\uFFFD\uFFFD"), QStringLiteral("\\uDC00\\uD800")},
        {"a whole pair", QStringLiteral(u"Moon \U0001F319"), QStringLiteral(u"Moon \U0001F319"), QStringLiteral(u"Moon \U0001F319")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The reply as the application writes it, the half as its escape.
        const QByteArray reply = success(platform::prettyJson(QJsonArray{QJsonObject{{"name", c.name}}}));
        const QString json = renderResponse(reply, OutputFormat::json);
        EXPECT_EQ(json, QStringLiteral("[\n  {\n    \"name\" : \"%1\"\n  }\n]\n").arg(c.json));
        EXPECT_FALSE(json.contains(QStringLiteral("\\ud"))) << json.toStdString();
        // The human form spells the lost half with upper-case hex, so the name can still be told
        // apart from a real U+FFFD.
        EXPECT_EQ(renderResponse(reply, OutputFormat::human), QStringLiteral("[0] %1\n").arg(c.human));
        // Keys too.
        EXPECT_EQ(jsonText(QJsonObject{{c.name, 1}}), QStringLiteral("{\n  \"%1\" : 1\n}\n").arg(c.json));
    }
}

TEST(JsonText, PrintsOnlyTheData)
{
    // Only the data is printed as JSON; success and error are dropped. In JSON format,
    // renderStatusTable prints exactly what renderResponse prints, and arrays are not turned into
    // tables.
    const QByteArray reply = R"({"success": true, "error": null, "data": {"name": "Left"}})";
    const QString expected = QStringLiteral("{\n  \"name\" : \"Left\"\n}\n");
    EXPECT_EQ(renderResponse(reply, OutputFormat::json), expected);
    EXPECT_EQ(renderStatusTable(reply, OutputFormat::json), expected);
    EXPECT_EQ(renderStatusTable(success("[1, {\"a\": \"b\"}]"), OutputFormat::json),
              QStringLiteral("[\n  1,\n  {\n    \"a\" : \"b\"\n  }\n]\n"));
}

// ---- The status table ----

const char* const tableHeader = "#    Display                   Control      Bri    Con    Vol    Input             \n";
// The header is 83 characters wide, from columns of 5, 26, 13, 7, 7, 7 and 18. The title column is
// 25 characters plus a separating space.
const QString tableRule = QString(83, QLatin1Char('-')) + QLatin1Char('\n');

TEST(StatusTable, HeaderRuleAndRow)
{
    const QByteArray reply = QByteArray(R"({"success": true, "data": [)") + officeMonitor + "]}";
    const QString table = renderStatusTable(reply, OutputFormat::human);
    const QStringList lines = table.split(QLatin1Char('\n'));
    // Header, rule and one row, each ending in a newline, split into four parts; the last part is
    // empty.
    ASSERT_EQ(lines.size(), 4) << table.toStdString();
    EXPECT_EQ(lines[0].size(), 83);
    // The last column is padded too: "Input" plus 13 spaces fills its 18 characters, so every line
    // has trailing spaces.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Input") + QString(13, QLatin1Char(' '))));
    EXPECT_EQ(table, utf8(tableHeader) + tableRule
                         + QStringLiteral("0    Office Monitor            external     70     50     30     Input A           \n"));
}

TEST(StatusTable, RowCells)
{
    // Any missing or null cell, and an input that is not an object with a name, prints as "-".
    // Only the title column is cut; a longer control mode, brightness or input runs past its
    // column and pushes the rest of the row right, with one space between cells.
    const struct {
        const char* what;
        const char* display;
        const char* row;
    } cases[] = {
        {"missing fields are dashes", "{}",
         "0    -                         -            -      -      -      -                 "},
        {"name when there is no displayName", R"({"name": "DELL U2720Q", "brightness": 50.5})",
         "0    DELL U2720Q               -            50.5   -      -      -                 "},
        {"displayName over name", R"({"name": "DELL U2720Q", "displayName": "Left", "volume": null})",
         "0    Left                      -            -      -      -      -                 "},
        {"input without a name", R"({"displayName": "A", "inputSource": {"code": 15}})",
         "0    A                         -            -      -      -      -                 "},
        {"input that is not an object", R"({"displayName": "A", "inputSource": "HDMI 1"})",
         "0    A                         -            -      -      -      -                 "},
        {"long cells other than the title are not cut",
         R"({"displayName": "A", "controlMode": "appleNativeFallback", "brightness": 1234567,
             "inputSource": {"name": "DisplayPort 2 over USB-C"}})",
         "0    A                         appleNativeFallback 1234567 -      -      DisplayPort 2 over USB-C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString table = renderStatusTable(success((QByteArray("[") + c.display + "]").constData()), OutputFormat::human);
        EXPECT_EQ(table, utf8(tableHeader) + tableRule + utf8(c.row) + QLatin1Char('\n'));
    }
}

TEST(StatusTable, TitleIsCutPast25Characters)
{
    // Up to 25 characters are padded to fill the column. Longer titles keep 24 characters plus
    // "…". For example the 26-letter "A…Z" keeps A to X followed by "…". Characters are counted as
    // code points, so each emoji counts as one.
    const struct {
        const char* name;
        const char* cell; // the title column, padded
    } cases[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJKLMNOPQRSTUVWX "},
        {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWX…"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "ABCDEFGHIJKLMNOPQRSTUVWX…"},
        // Characters, not bytes or UTF-16 units: 23 of them here.
        {"Écran Gauche – Bureau 🙂", "Écran Gauche – Bureau 🙂  "},
        {"Écran Gauche – Bureau 🙂🙂🙂", "Écran Gauche – Bureau 🙂🙂🙂"},
        // The 24th character is a surrogate pair: kept whole.
        {"Écran Gauche – Bureau A🙂🙂🙂", "Écran Gauche – Bureau A🙂…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray reply = success((QByteArray(R"([{"displayName": ")") + c.name
                                          + R"(", "controlMode": "ddc", "brightness": 1, "contrast": 2, "volume": 3,
                                                "inputSource": {"name": "HDMI 1"}}])")
                                             .constData());
        // Section 2 is the third line: the first row after the header and the rule.
        const QString row = renderStatusTable(reply, OutputFormat::human).section(QLatin1Char('\n'), 2, 2);
        EXPECT_EQ(row, QStringLiteral("0    ") + utf8(c.cell) + QStringLiteral(" ddc          1      2      3      HDMI 1            "));
    }
}

TEST(StatusTable, NonObjectsAreSkippedButCounted)
{
    // The "#" column is the element's index in the data array, so the skipped "x", null and 4
    // leave the rows numbered 1 and 4.
    const QString table =
        renderStatusTable(success(R"(["x", {"name": "B"}, null, 4, {"displayName": "C"}])"), OutputFormat::human);
    EXPECT_EQ(table, utf8(tableHeader) + tableRule
                         + QStringLiteral("1    B                         -            -      -      -      -                 \n"
                                          "4    C                         -            -      -      -      -                 \n"));
}

TEST(StatusTable, OtherReplies)
{
    // Unlike renderResponse, a success with no or null data prints nothing here, not even "OK" for
    // people. An empty list still prints the header and rule. Data that is not an array is printed
    // as human text instead of a table.
    const struct {
        const char* what;
        QByteArray reply;
        OutputFormat format;
        const char* text;
    } cases[] = {
        {"no data, human", R"({"success": true})", OutputFormat::human, ""},
        {"no data, json", R"({"success": true})", OutputFormat::json, ""},
        {"null data", R"({"success": true, "data": null})", OutputFormat::human, ""},
        {"empty list", success("[]"), OutputFormat::human,
         "#    Display                   Control      Bri    Con    Vol    Input             \n"
         "-----------------------------------------------------------------------------------\n"},
        {"an object is printed for people", success(R"({"displayName": "Left", "volume": 3})"), OutputFormat::human,
         "Left\n  Volume: 3\n"},
        {"a scalar is printed for people", success(R"("done")"), OutputFormat::human, "done\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(renderStatusTable(c.reply, c.format), utf8(c.text));
    }
}

// Names come from outside: in the human form every control and direction character, and every invisible one
// that belongs to no emoji, is spelled \uXXXX, so no name recolours the terminal, sets its title, turns the
// line or hides; emoji and accents print as typed; JSON keeps everything as it is.
TEST(HiddenCharacters, SpelledForPeopleKeptInJson)
{
    const struct {
        const char* what;
        QString name;
        QString shown;
        QString inMessage; // the name where a message quotes it, when it differs
    } cases[] = {
        {"escape sequences and a bell", QStringLiteral("Red\x1B[31mALERT\x1B[0m \x1B]0;TITLE\x07"),
         QStringLiteral("Red\\u001B[31mALERT\\u001B[0m \\u001B]0;TITLE\\u0007")},
        {"a carriage return", QStringLiteral("Night\rDay"), QStringLiteral("Night\\u000DDay")},
        {"a right-to-left override", QStringLiteral(u"\u202EthgiN"), QStringLiteral("\\u202EthgiN")},
        {"a zero-width space", QStringLiteral(u"Night\u200B"), QStringLiteral("Night\\u200B")},
        {"letters of any script", QStringLiteral(u"Caf\u00E9 \u663E\u793A\u5668 \U0001F319"), QStringLiteral(u"Caf\u00E9 \u663E\u793A\u5668 \U0001F319")},
        {"an emoji with its presentation selector", QStringLiteral(u"\u2600\uFE0F Day"), QStringLiteral(u"\u2600\uFE0F Day")},
        {"a heart with its selector", QStringLiteral(u"\u2764\uFE0F Evening"), QStringLiteral(u"\u2764\uFE0F Evening")},
        {"a family joined by U+200D", QStringLiteral(u"\U0001F468\u200D\U0001F469\u200D\U0001F467 Family"),
         QStringLiteral(u"\U0001F468\u200D\U0001F469\u200D\U0001F467 Family")},
        {"a keycap", QStringLiteral(u"1\uFE0F\u20E3 First"), QStringLiteral(u"1\uFE0F\u20E3 First")},
        {"flags", QStringLiteral(u"\U0001F1E9\U0001F1EA \U0001F3F4\U000E0067\U000E0062\U000E0077\U000E006C\U000E0073\U000E007F Trip"),
         QStringLiteral(u"\U0001F1E9\U0001F1EA \U0001F3F4\U000E0067\U000E0062\U000E0077\U000E006C\U000E0073\U000E007F Trip")},
        {"skin tones", QStringLiteral(u"\U0001F44D\U0001F3FD \U0001F469\U0001F3FF\u200D\U0001F4BB Work"),
         QStringLiteral(u"\U0001F44D\U0001F3FD \U0001F469\U0001F3FF\u200D\U0001F4BB Work")},
        {"combining marks", QStringLiteral(u"Cafe\u0301 Man\u0303ana"), QStringLiteral(u"Cafe\u0301 Man\u0303ana")},
        {"a joiner between letters", QStringLiteral(u"Ni\u200Dght"), QStringLiteral("Ni\\u200Dght")},
        {"a blank Braille pattern alone", QStringLiteral(u"\u2800"), QStringLiteral("\\u2800"), QStringLiteral(u"\u2800")},
        {"a combining accent alone", QStringLiteral(u"\u0301"), QStringLiteral("\\u0301"), QStringLiteral(u"\u0301")},
    };
    // Newline is excluded because the printers use it to end lines; every other character counted
    // here must come out spelled.
    const auto rawControls = [](const QString& text) {
        return std::count_if(text.begin(), text.end(), [](QChar c) {
            return (c.unicode() < 0x20 && c != QLatin1Char('\n')) || c.unicode() == 0x7F || c.unicode() == 0x202E || c.unicode() == 0x200B;
        });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QJsonObject preset{{"id", c.name}, {"name", c.name}, {"displayCount", 2}, {"isLegacy", false}};
        const QJsonObject display{{"displayName", c.name}, {"inputSource", QJsonObject{{"name", c.name}, {"code", 15}}}};
        const QByteArray list = success(QJsonDocument(QJsonArray{preset}).toJson());
        const QByteArray displays = success(QJsonDocument(QJsonArray{display}).toJson());

        const QString human = renderResponse(list, OutputFormat::human);
        // The same name appears as the title and again as the Id member, so spelling applies to
        // both titles and values.
        EXPECT_EQ(human, QStringLiteral("[0] %1\n  Display Count: 2\n  Is Legacy: No\n  Id: %1\n").arg(c.shown));
        EXPECT_EQ(rawControls(human), 0);
        const QString table = renderStatusTable(displays, OutputFormat::human);
        EXPECT_EQ(rawControls(table), 0);
        // Only the first 20 characters are looked for, because the title column cuts a longer
        // spelling with "…".
        EXPECT_TRUE(table.contains(c.shown.left(20))) << table.toStdString();
        // The key goes through label and the value through valueText, so the spelling must hold on
        // both paths.
        EXPECT_EQ(rawControls(humanText(QJsonObject{{c.name, c.name}})), 0) << "keys too";

        // The application's refusal quotes the name; the message is spelled too.
        const QJsonObject failure{{"success", false}, {"error", QStringLiteral("Preset not found: ") + c.name}};
        // Even in JSON format, the message in a server error is spelled, since it ends up on a
        // console.
        const std::optional<QString> error = serverFailure([&] { renderResponse(QJsonDocument(failure).toJson(), OutputFormat::json); });
        // Within a message, a name that shows nothing stays as it is, after "Preset not found: ".
        EXPECT_EQ(error, QStringLiteral("Preset not found: ") + (c.inMessage.isNull() ? c.shown : c.inMessage));

        const QString json = renderResponse(list, OutputFormat::json);
        // The JSON keeps the exact name: parsing it back gives the same string, escapes and all.
        EXPECT_EQ(QJsonDocument::fromJson(json.toUtf8()).array().at(0).toObject().value("name").toString(), c.name);
        EXPECT_EQ(json, jsonText(QJsonArray{preset}));
    }
}

} // namespace
