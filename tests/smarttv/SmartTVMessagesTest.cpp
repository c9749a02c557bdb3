/*
 * Tests the pure helpers of the smart TV message layer. They build outgoing requests and handshake
 * messages, classify and leniently read incoming text, clean outside text, check addresses and
 * keys, and remap ports. Most tests are tables of cases run through one helper. Each JSON output
 * is parsed back and compared member by member, so member order and spacing never affect a result.
 * The port test sets an environment variable for each case and unsets it when done.
 */
#include "TestSupport.h"

#include "smarttv/LGMessages.h"
#include "smarttv/SamsungMessages.h"
#include "smarttv/SecureWebSocket.h"
#include "smarttv/SmartControllerSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>

using namespace smarttv;
using Kind = LGSmartRequest::Kind;

namespace {

// QJsonDocument::object() gives an empty object for text that is not JSON or whose top level is an
// array, so a malformed message makes the member checks below fail instead of crashing.
QJsonObject parsed(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

TEST(LGMessagesTest, RequestsGoOutWithTypeIdUriAndOnlyTheirOwnPayload)
{
    // One row per request factory, with the message type, URI and payload the encoder must produce
    // for it.
    struct Case {
        LGSmartRequest request;
        const char* type;
        const char* uri;
        QJsonObject payload; // empty: no payload member at all
    };
    // getVolume is the only row sent as "subscribe"; every other factory goes out as "request".
    const Case cases[] = {
        {LGSmartRequest::setPin(QStringLiteral("0042")), "request", "ssap://pairing/setPin", {{"pin", "0042"}}},
        {LGSmartRequest::getVolume(), "subscribe", "ssap://audio/getVolume", {}},
        {LGSmartRequest::setVolume(30), "request", "ssap://audio/setVolume", {{"volume", 30}}},
        {LGSmartRequest::setMute(true), "request", "ssap://audio/setMute", {{"mute", true}}},
        {LGSmartRequest::switchInput(QStringLiteral("HDMI_2")), "request", "ssap://tv/switchInput", {{"inputId", "HDMI_2"}}},
        {LGSmartRequest::simple(Kind::volumeUp), "request", "ssap://audio/volumeUp", {}},
        {LGSmartRequest::simple(Kind::volumeDown), "request", "ssap://audio/volumeDown", {}},
        {LGSmartRequest::simple(Kind::turnOff), "request", "ssap://system/turnOff", {}},
        {LGSmartRequest::simple(Kind::channelUp), "request", "ssap://tv/channelUp", {}},
        {LGSmartRequest::simple(Kind::channelDown), "request", "ssap://tv/channelDown", {}},
        {LGSmartRequest::simple(Kind::getExternalInputList), "request", "ssap://tv/getExternalInputList", {}},
        {LGSmartRequest::simple(Kind::getPointerInputSocket), "request",
         "ssap://com.webos.service.networkinput/getPointerInputSocket", {}},
    };
    for (const auto& c : cases) {
        const QJsonObject m = parsed(encodeLGRequest(c.request, QStringLiteral("id-7")));
        // Labels any failure inside this iteration with the case's URI, since all rows share the
        // same assertions.
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(m.value("type").toString(), QString::fromLatin1(c.type));
        EXPECT_EQ(m.value("id").toString(), QStringLiteral("id-7"));
        EXPECT_EQ(m.value("uri").toString(), QString::fromLatin1(c.uri));
        // This check is needed alongside the next one: value("payload").toObject() of a missing
        // member is also an empty object, so comparing payloads alone could not tell "no payload
        // member" from "empty payload".
        EXPECT_EQ(m.contains("payload"), !c.payload.isEmpty());
        EXPECT_EQ(m.value("payload").toObject(), c.payload);
    }
}

TEST(LGMessagesTest, TextFromOutsideCannotBreakOutOfItsMember)
{
    // The input carries a quote and a second "uri" member. The test passes only if the encoder
    // escapes it: the URI stays switchInput, and the whole string comes back unchanged as inputId.
    const QString hostile = QStringLiteral("1\",\"uri\":\"ssap://system/turnOff");
    const QJsonObject m = parsed(encodeLGRequest(LGSmartRequest::switchInput(hostile), QStringLiteral("x")));
    EXPECT_EQ(m.value("uri").toString(), QStringLiteral("ssap://tv/switchInput"));
    EXPECT_EQ(m.value("payload").toObject().value("inputId").toString(), hostile);
}

TEST(LGMessagesTest, PointerButtonsAreTypeButtonNameAndTwoNewlines)
{
    // A pointer message is two "key:value" lines followed by an empty line. Keys without a pointer
    // button, such as volumeUp and refreshSources, map to an empty optional.
    EXPECT_EQ(lgPointerButtonMessage(LGPointerButton::FASTFORWARD), QByteArray("type:button\nname:FASTFORWARD\n\n"));
    EXPECT_EQ(lgPointerButtonForKey(LGRemoteKey::fastForward), LGPointerButton::FASTFORWARD);
    EXPECT_EQ(lgPointerButtonForKey(LGRemoteKey::home), LGPointerButton::HOME);
    EXPECT_FALSE(lgPointerButtonForKey(LGRemoteKey::volumeUp));
    EXPECT_FALSE(lgPointerButtonForKey(LGRemoteKey::refreshSources));
}

TEST(LGMessagesTest, RemoteKeysByTheirCaseNamesOnly)
{
    // Every one of the 21 keys must survive name → key → name. Lookup is case-sensitive, so
    // "FastForward" and the empty string find nothing.
    ASSERT_EQ(allLGRemoteKeys().size(), 21u);
    for (const LGRemoteKey key : allLGRemoteKeys())
        EXPECT_EQ(lgRemoteKeyFromName(lgRemoteKeyName(key)), key);
    EXPECT_EQ(lgRemoteKeyFromName(QStringLiteral("fastForward")), LGRemoteKey::fastForward);
    EXPECT_FALSE(lgRemoteKeyFromName(QStringLiteral("FastForward")));
    EXPECT_FALSE(lgRemoteKeyFromName(QStringLiteral("")));
}

TEST(LGMessagesTest, DecodingSortsRepliesFromErrorsAndUnknownTypes)
{
    struct Case {
        const char* text;
        bool reply;
        const char* domainContains;
    };
    // "response", "registered" and "unknown" count as replies. Any other type, a missing type,
    // non-JSON text or an array all become "Unknown response type". An "error" message carries its
    // own error text, or just "error" when that member is absent.
    const Case cases[] = {
        {R"({"type":"response","id":"1","payload":{"volume":3}})", true, ""},
        {R"({"type":"registered","id":"1","payload":{"client-key":"k"}})", true, ""},
        {R"({"type":"unknown","id":"1"})", true, ""},
        {R"({"type":"hello","id":"1","payload":{}})", false, "Unknown response type"},
        {R"({"id":"1"})", false, "Unknown response type"},
        {R"(not json)", false, "Unknown response type"},
        {R"([1,2])", false, "Unknown response type"},
        {R"({"type":"error","id":"1","error":"403 User rejected pairing"})", false, "403 User rejected pairing"},
        {R"({"type":"error","id":"1"})", false, "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const LGResult r = decodeLGMessage(QString::fromUtf8(c.text));
        EXPECT_EQ(bool(r.reply), c.reply);
        // Together with the line above, this holds each result to exactly one of reply or error,
        // never both or neither.
        EXPECT_EQ(bool(r.error), !c.reply);
        if (r.error) {
            EXPECT_TRUE(r.error->domain.contains(QString::fromUtf8(c.domainContains)));
        }
    }
}

TEST(LGMessagesTest, PairingRefusalNeeds403AndRejectedInAnyCase)
{
    // A refusal needs both "403" and "rejected", in any letter case. Either word alone, or no
    // text, is not a refusal.
    EXPECT_TRUE(isPairingRejection(QStringLiteral("403 User rejected pairing")));
    EXPECT_TRUE(isPairingRejection(QStringLiteral("403 USER REJECTED PAIRING")));
    EXPECT_TRUE(isPairingRejection(QStringLiteral("error 403: Rejected")));
    EXPECT_FALSE(isPairingRejection(QStringLiteral("403 forbidden")));
    EXPECT_FALSE(isPairingRejection(QStringLiteral("rejected")));
    EXPECT_FALSE(isPairingRejection(std::nullopt));
    // The response check also needs type "error" and a string error member; the numeric 403 in the
    // last case does not count.
    EXPECT_TRUE(isRejectedErrorResponse(QStringLiteral(R"({"type":"error","error":"403 user rejected pairing"})")));
    EXPECT_FALSE(isRejectedErrorResponse(QStringLiteral(R"({"type":"response","error":"403 user rejected pairing"})")));
    EXPECT_FALSE(isRejectedErrorResponse(QStringLiteral(R"({"type":"error","error":403})")));
}

TEST(LGMessagesTest, RawPayloadIsReadLeniently)
{
    struct Case {
        const char* payload;
        std::optional<bool> supports;
        std::optional<qint64> max;
        std::optional<bool> muted;
        std::optional<qint64> volume;
    };
    // Each row gives the payload and the four readings expected from it. Several member names feed
    // the same reading: supportVolume, volumeSyncable, supportvolume and adjustVolume for direct
    // volume; maxVolume and volumeMax for the maximum; muted and muteStatus for mute. Strings such
    // as "YES", "no", "1" and "+40" are read as values.
    const Case cases[] = {
        {R"({"supportVolume":"YES"})", true, {}, {}, {}},
        {R"({"volumeSyncable":false})", false, {}, {}, {}},
        {R"({"supportvolume":null,"adjustVolume":"no"})", false, {}, {}, {}},
        {R"({"maxVolume":"0"})", {}, 0, {}, {}},
        {R"({"volumeMax":"x","maxVolume":"+40"})", {}, 40, {}, {}},
        {R"({"volume":"42"})", {}, {}, {}, 42},
        {R"({"volume":"4.5"})", {}, {}, {}, {}},
        {R"({"volume":"99999999999999999999"})", {}, {}, {}, {}},
        {R"({"volume":-3})", {}, {}, {}, -3},
        {R"({"muted":1,"muteStatus":true})", {}, {}, true, {}},
        {R"({"muted":"1"})", {}, {}, true, {}},
        // Numbers out of the 64-bit range are refused before any conversion.
        {R"({"volume":1e300})", {}, {}, {}, {}},
        {R"({"volume":-1e300,"maxVolume":9.3e18})", {}, {}, {}, {}},
        {R"({"volume":9223372036854775808})", {}, {}, {}, {}},
        {R"({"volume":42.0,"maxVolume":42.5})", {}, {}, {}, 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        // Wraps each payload in a "response" envelope. An envelope without a payload member, or
        // text that is not JSON, yields no raw payload at all.
        const auto raw = readLGRawPayload(QStringLiteral(R"({"type":"response","payload":%1})").arg(QString::fromUtf8(c.payload)));
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->supportsDirectVolume, c.supports);
        EXPECT_EQ(raw->volumeMax, c.max);
        EXPECT_EQ(raw->muted, c.muted);
        EXPECT_EQ(raw->volume, c.volume);
    }
    EXPECT_FALSE(readLGRawPayload(QStringLiteral(R"({"type":"response"})")));
    EXPECT_FALSE(readLGRawPayload(QStringLiteral("nope")));
}

TEST(LGMessagesTest, ClientKeysOfTheExpectedFormOnly)
{
    // Per these rows, a key is 1 to 128 characters of ASCII letters, digits, '-' and '_'. A quote,
    // a space, a newline or a non-ASCII letter rejects it.
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("0123abcdEF-_"), true},  {QString(128, QLatin1Char('a')), true},
        {QString(), false},                      {QString(129, QLatin1Char('a')), false},
        {QStringLiteral("a\"b"), false},        {QStringLiteral("a b"), false},
        {QStringLiteral("a\n"), false},         {QStringLiteral("caf\u00e9"), false},
    };
    for (const auto& [key, ok] : cases)
        EXPECT_EQ(isAcceptableLGClientKey(key), ok) << key.toStdString();
}

TEST(SetTextTest, NamesAndLabelsLoseControlDirectionAndInvisibleCharacters)
{
    // Cleaning trims outer whitespace and drops bidi controls, zero-width and invisible format
    // characters, the soft hyphen, line and paragraph separators, and control characters. Only the
    // ESC byte of an escape sequence goes; its printable "[2J" stays. The result is then cut to
    // maxSetNameLength.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("  Living room \n"), QStringLiteral("Living room")},
        {QStringLiteral("\u202Eevil\u202C"), QStringLiteral("evil")},
        {QStringLiteral("a\u061Cb\u200Bc\u2060d\u00ADe\u200Ef\u2066g\uFEFFh"), QStringLiteral("abcdefgh")},
        {QStringLiteral("\x1b[2Jx\u2028y\u0085z"), QStringLiteral("[2Jxyz")},
        {QString(200, QLatin1Char('n')), QString(maxSetNameLength, QLatin1Char('n'))},
    };
    for (const auto& [text, cleaned] : cases)
        EXPECT_EQ(cleanedSetText(text, maxSetNameLength), cleaned) << text.toStdString();
}

TEST(LGMessagesTest, RegisterCarriesTheManifestAndTheKeyOnlyWhenThereIsOne)
{
    // With an empty client key, the register payload has no client-key member at all. forcePairing
    // is false, and the pairing type is sent in upper case.
    const QJsonObject without = parsed(makeLGRegisterMessage(QStringLiteral("r1"), LGPairingType::prompt, QString(),
                                                             QStringLiteral("0.1.0"), QStringLiteral("com.orvel.Lumivo")));
    EXPECT_EQ(without.value("type").toString(), QStringLiteral("register"));
    EXPECT_EQ(without.value("id").toString(), QStringLiteral("r1"));
    const QJsonObject payload = without.value("payload").toObject();
    EXPECT_FALSE(payload.contains("client-key"));
    EXPECT_EQ(payload.value("forcePairing"), QJsonValue(false));
    EXPECT_EQ(payload.value("pairingType").toString(), QStringLiteral("PROMPT"));
    const QJsonObject manifest = payload.value("manifest").toObject();
    EXPECT_EQ(manifest.value("manifestVersion"), QJsonValue(1));
    EXPECT_EQ(manifest.value("vendorId").toString(), QStringLiteral("app.lumivo"));
    EXPECT_FALSE(manifest.contains("signatures"));
    const QJsonArray permissions = manifest.value("permissions").toArray();
    // The manifest lists exactly 27 permissions, checked by count and by its first and last
    // entries only; no signatures member is sent.
    ASSERT_EQ(permissions.size(), 27);
    EXPECT_EQ(permissions.first().toString(), QStringLiteral("LAUNCH"));
    EXPECT_EQ(permissions.last().toString(), QStringLiteral("WRITE_NOTIFICATION_TOAST"));
    EXPECT_EQ(manifest.value("localizedAppNames").toObject(),
              (QJsonObject{{"", "Lumivo"}, {"en-US", "Lumivo"}}));

    // The quote inside the key must come back intact, which shows the key is JSON-escaped. With an
    // empty version and bundle id, appVersion falls back to "1.0".
    const QJsonObject with = parsed(makeLGRegisterMessage(QStringLiteral("r2"), LGPairingType::pin, QStringLiteral("k\"ey"),
                                                          QString(), QString()));
    EXPECT_EQ(with.value("payload").toObject().value("client-key").toString(), QStringLiteral("k\"ey"));
    EXPECT_EQ(with.value("payload").toObject().value("pairingType").toString(), QStringLiteral("PIN"));
    EXPECT_EQ(with.value("payload").toObject().value("manifest").toObject().value("appVersion").toString(), QStringLiteral("1.0"));
}

TEST(LGMessagesTest, HelloCarriesSevenFacts)
{
    const QJsonObject hello = parsed(makeLGHelloMessage(QStringLiteral("h"), LGHelloFacts::current()));
    EXPECT_EQ(hello.value("type").toString(), QStringLiteral("hello"));
    const QJsonObject payload = hello.value("payload").toObject();
    // QJsonObject::keys() is sorted, so this compares the exact set of seven members in
    // alphabetical order.
    EXPECT_EQ(payload.keys(), (QStringList{"OSVersion", "appId", "appName", "appRegion", "deviceModel", "resolution", "sdkVersion"}));
    EXPECT_EQ(payload.value("appName").toString(), QStringLiteral("Lumivo"));
    // Resolution must be two decimal numbers joined by "x".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+x[0-9]+$")).match(payload.value("resolution").toString()).hasMatch());
}

TEST(LGMessagesTest, HelloNamesNeitherThisMachineNorItsSystem)
{
    const QString hello = makeLGHelloMessage(QStringLiteral("h"), LGHelloFacts::current());
    const QJsonObject payload = parsed(hello).value("payload").toObject();
    EXPECT_EQ(payload.value("deviceModel").toString(), QStringLiteral("Mac"));
    EXPECT_EQ(payload.value("OSVersion").toString(), QStringLiteral("macOS"));
    // Compares against this machine's real host name, product name and kernel version. Values of
    // five characters or fewer are not checked, so a short one cannot fail the test by matching
    // ordinary text in the message.
    for (const QString& fact : {QSysInfo::machineHostName(), QSysInfo::prettyProductName(), QSysInfo::kernelVersion()}) {
        if (fact.size() > 5) {
            EXPECT_FALSE(hello.contains(fact)) << fact.toStdString();
        }
    }
}

TEST(LGMessagesTest, ClientKeysAreRedactedFromLoggedText)
{
    // Spaces around the colon and an escaped quote inside the value show that redaction must find
    // the whole value, not just the simplest spelling, and leave the other members as they are.
    const QString text = QStringLiteral(R"({"type":"registered","payload":{"client-key" : "s3cr\"et","x":1}})");
    const QString shown = redactLGClientKey(text);
    EXPECT_FALSE(shown.contains(QStringLiteral("s3cr")));
    EXPECT_TRUE(shown.contains(QStringLiteral("<redacted>")));
    EXPECT_TRUE(shown.contains(QStringLiteral(R"("x":1)")));
}

TEST(LGMessagesTest, RequestIdsAreLowerCaseUUIDs)
{
    const QString id = newLGRequestId();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")).match(id).hasMatch());
    // Two calls must give different ids; the pattern above requires lower-case hex in the
    // 8-4-4-4-12 form.
    EXPECT_NE(id, newLGRequestId());
}

TEST(AddressTest, OnlyDottedQuadIPv4Addresses)
{
    for (const char* good : {"127.168.1.20", "127.0.0.1", "0.0.0.0", "255.255.255.255", "127.10.0.9"})
        EXPECT_TRUE(isDottedQuadIPv4(QString::fromLatin1(good))) << good;
    // Rejected forms include: fewer or more than four parts, a part above 255 or with a leading
    // zero, a sign, names, IPv6, leading whitespace, a port or any suffix, and a trailing newline.
    for (const char* bad : {"", "256.1.1.1", "1.2.3", "1.2.3.4.5", "01.2.3.4", "tv.local", "1.2.3.4/x", "::1",
                            " 1.2.3.4", "1.2.3.4:3001", "1.2.3.4#", "1.2.3.-4", "127.0.0.1\n", "127.0.0.1\r\n"})
        EXPECT_FALSE(isDottedQuadIPv4(QString::fromLatin1(bad))) << bad;
}

TEST(SamsungMessagesTest, RemoteControlURLIsBuiltFromParts)
{
    const auto url = samsungRemoteControlURL(QStringLiteral("Lumivo"), QStringLiteral("127.168.1.20"), std::nullopt);
    ASSERT_TRUE(url);
    // The URL uses wss, port 8002 and a fixed channel path, with the app name carried
    // base64-encoded in the name query item.
    EXPECT_EQ(url->toString(QUrl::FullyEncoded),
              QStringLiteral("wss://127.168.1.20:8002/api/v2/channels/samsung.remote.control?name=THVtaXZv"));

    const auto withToken = samsungRemoteControlURL(QStringLiteral("Lümivo App"), QStringLiteral("127.0.0.2"),
                                                   QStringLiteral("123&x=#1"));
    ASSERT_TRUE(withToken);
    const QString text = withToken->toString(QUrl::FullyEncoded);
    // A non-ASCII name with a space is base64-encoded from its UTF-8 bytes. The token's '&', '='
    // and '#' are percent-encoded, so they cannot add query items or a fragment.
    EXPECT_TRUE(text.contains(QStringLiteral("name=") + QString::fromLatin1(QStringLiteral("Lümivo App").toUtf8().toBase64())));
    EXPECT_TRUE(text.endsWith(QStringLiteral("&token=123%26x%3D%231"))) << text.toStdString();

    // An empty name, a host followed by a path, or a host name instead of a dotted quad yields no
    // URL.
    EXPECT_FALSE(samsungRemoteControlURL(QString(), QStringLiteral("127.0.0.2"), std::nullopt));
    EXPECT_FALSE(samsungRemoteControlURL(QStringLiteral("Lumivo"), QStringLiteral("127.0.0.2/evil"), std::nullopt));
    EXPECT_FALSE(samsungRemoteControlURL(QStringLiteral("Lumivo"), QStringLiteral("tv.local"), std::nullopt));
}

TEST(SamsungMessagesTest, KeyMessageAndChannelEvents)
{
    const QJsonObject key = parsed(samsungKeyMessage(QStringLiteral("KEY_VOLUP")));
    EXPECT_EQ(key.value("method").toString(), QStringLiteral("ms.remote.control"));
    EXPECT_EQ(key.value("params").toObject(),
              (QJsonObject{{"Cmd", "Click"}, {"DataOfCmd", "KEY_VOLUP"}, {"Option", false}, {"TypeOfRemote", "SendRemoteKey"}}));

    // A connect event means connected and allowed, and it carries the token. Unauthorized means
    // denied and not connected; timeOut means auth status none. Any other event has no auth
    // status, and a message without an event yields nothing.
    const auto connected = readSamsungChannelEvent(QStringLiteral(R"({"event":"ms.channel.connect","data":{"token":"5150"}})"));
    ASSERT_TRUE(connected);
    EXPECT_TRUE(connected->connected);
    EXPECT_EQ(connected->authStatus, SamsungAuthStatus::allowed);
    EXPECT_EQ(connected->token, QStringLiteral("5150"));
    const auto denied = readSamsungChannelEvent(QStringLiteral(R"({"event":"ms.channel.unauthorized"})"));
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->authStatus, SamsungAuthStatus::denied);
    EXPECT_FALSE(denied->connected);
    const auto timedOut = readSamsungChannelEvent(QStringLiteral(R"({"event":"ms.channel.timeOut"})"));
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->authStatus, SamsungAuthStatus::none);
    const auto other = readSamsungChannelEvent(QStringLiteral(R"({"event":"ed.apps.launch"})"));
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->authStatus);
    EXPECT_FALSE(readSamsungChannelEvent(QStringLiteral(R"({"method":"x"})")));
}

TEST(SamsungMessagesTest, RemoteKeysByTheirNamesOnly)
{
    // All 24 keys must round-trip by name. Names are matched exactly, so a lower-case name or one
    // without the KEY_ prefix finds nothing.
    ASSERT_EQ(allSamsungRemoteKeys().size(), 24u);
    for (const SamsungRemoteKey key : allSamsungRemoteKeys())
        EXPECT_EQ(samsungRemoteKeyFromName(samsungRemoteKeyName(key)), key);
    EXPECT_EQ(samsungRemoteKeyName(SamsungRemoteKey::KEY_HDMI1), QStringLiteral("KEY_HDMI1"));
    EXPECT_EQ(samsungRemoteKeyName(SamsungRemoteKey::KEY_CONTRASTDOWN), QStringLiteral("KEY_CONTRASTDOWN"));
    EXPECT_FALSE(samsungRemoteKeyFromName(QStringLiteral("key_volup")));
    EXPECT_FALSE(samsungRemoteKeyFromName(QStringLiteral("VOLUP")));
}

TEST(SmartTVPortsTest, PortsAreMappedOnlyByWellFormedEntries)
{
    // Each row is a value for the port map and the port that 8002 should resolve to. Entries are
    // "from=to" pairs separated by commas. A target of 0, one above 65535, a non-number or an
    // entry without '=' is ignored, leaving 8002 unchanged.
    const std::vector<std::pair<const char*, quint16>> cases{
        {"", 8002},
        {"8002=41235", 41235},
        {"3001=41234, 8002=41235", 41235},
        {"3001=41234", 8002},
        {"8002=0", 8002},
        {"8002=70000", 8002},
        {"8002=x", 8002},
        {"8002", 8002},
    };
    for (const auto& [map, expected] : cases) {
        // reachablePort reads the variable on each call here, since it is changed between calls.
        qputenv("LUMIVO_SMART_TV_PORTS", map);
        EXPECT_EQ(reachablePort(8002), expected) << map;
    }
    // Removes the mapping so code run after this test sees unmapped ports.
    qunsetenv("LUMIVO_SMART_TV_PORTS");
}

} // namespace
