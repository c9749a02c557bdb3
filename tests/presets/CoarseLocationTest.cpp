/*
 * Tests CoarseLocationManager against the simulated location service of a machine described in
 * JSON. Each request must get exactly one answer, a coordinate or none, once posted events are
 * sent. The cases cover authorization asked for or set before, refusal, service failure and an
 * unknown place. They also cover the settings the manager gives the service, callbacks that arrive
 * while nobody waits, and an answer for a manager destroyed before it arrives. The simulation
 * records each request and the applied settings, and the tests compare those as well.
 */
#include "TestSupport.h"

#include "platform/sim/SimLocation.h"
#include "presets/CoarseLocationManager.h"

using platform::location::Coordinate;
using testing_support::CleanDefaultsTest;
using testing_support::useMachine;

namespace {

using Answer = std::optional<Coordinate>;

class CoarseLocationTest : public CleanDefaultsTest {
protected:
    // Asks once and serves the main loop until the answer came.
    std::vector<Answer> askOnce(CoarseLocationManager& manager)
    {
        // Only one pass of posted events is run, and whatever answers arrived by then are
        // returned.
        std::vector<Answer> answers;
        manager.request([&answers](const Answer& a) { answers.push_back(a); });
        QCoreApplication::sendPostedEvents();
        return answers;
    }
};

} // namespace

TEST_F(CoarseLocationTest, OneRequestGetsOneAnswer)
{
    struct Case {
        const char* what;
        QByteArray location;
        std::vector<Answer> answers;
        std::vector<QString> requests;
    };
    const Coordinate berlin{52.52, 13.40};
    const Coordinate potsdam{52.39, 13.06};
    // With two locations the later one in the list, Berlin, is the answer. Every case, allowed,
    // refused or failing, records an authorization request followed by a location request.
    const Case cases[] = {
        {"allowed when asked; the newest of several locations", R"({"authorization": "notDetermined", "locations": [
            {"latitude": 52.39, "longitude": 13.06}, {"latitude": 52.52, "longitude": 13.40}]})", {berlin},
         {QStringLiteral("authorization"), QStringLiteral("location")}},
        {"allowed before", R"({"authorization": "authorized", "locations": [{"latitude": 52.39, "longitude": 13.06}]})", {potsdam},
         {QStringLiteral("authorization"), QStringLiteral("location")}},
        {"refused when asked", R"({"grantOnRequest": false, "locations": [{"latitude": 52.52, "longitude": 13.40}]})",
         {std::nullopt}, {QStringLiteral("authorization"), QStringLiteral("location")}},
        {"refused before", R"({"authorization": "denied", "locations": [{"latitude": 52.52, "longitude": 13.40}]})", {std::nullopt},
         {QStringLiteral("authorization"), QStringLiteral("location")}},
        {"the service fails", R"({"authorization": "authorized", "fails": true, "locations": [{"latitude": 1, "longitude": 2}]})",
         {std::nullopt}, {QStringLiteral("authorization"), QStringLiteral("location")}},
        {"the place is unknown", R"({"authorization": "authorized"})", {std::nullopt},
         {QStringLiteral("authorization"), QStringLiteral("location")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's location object is spliced into a machine description under the location key.
        const auto machine = useMachine(R"({"location": )" + c.location + "}");
        ASSERT_TRUE(machine);
        CoarseLocationManager manager;
        EXPECT_EQ(askOnce(manager), c.answers);
        // Once answered, the manager no longer waits, so a later request starts afresh.
        EXPECT_FALSE(manager.isWaiting());
        EXPECT_EQ(machine->location().requests(), c.requests);
    }
}

TEST_F(CoarseLocationTest, TheManagerAsksForKilometresInTheForegroundOnly)
{
    const auto machine = useMachine(R"({})");
    CoarseLocationManager manager;
    // Accuracy and distance filter are both 1000, background updates are off and automatic pausing
    // is on, compared in this order.
    const std::vector<std::pair<QString, QVariant>> expected{{QStringLiteral("desiredAccuracy"), 1000.0},
                                                             {QStringLiteral("distanceFilter"), 1000.0},
                                                             {QStringLiteral("allowsBackgroundLocationUpdates"), false},
                                                             {QStringLiteral("pausesLocationUpdatesAutomatically"), true}};
    EXPECT_EQ(machine->location().settings(), expected);
    EXPECT_TRUE(machine->location().requests().empty()) << "nothing is asked before a request";
}

TEST_F(CoarseLocationTest, LateCallbacksReachNobodyAndAskingAgainAnswersAgain)
{
    const auto machine = useMachine(R"({"location": {"authorization": "authorized", "locations": [{"latitude": 52.52, "longitude": 13.40}]}})");
    CoarseLocationManager manager;
    // Callbacks while nobody waits do nothing.
    manager.manager().didFail(QStringLiteral("late"));
    manager.manager().didUpdateLocations({{1, 1}});

    std::vector<Answer> answers;
    manager.request([&](const Answer& a) { answers.push_back(a); });
    QCoreApplication::sendPostedEvents();
    // After the answer, a further update and a later failure each change nothing, so the vector
    // still holds one answer.
    manager.manager().didUpdateLocations({{1, 1}}); // a second update
    manager.manager().didFail(QStringLiteral("after")); // a failure after the answer
    EXPECT_EQ(answers, (std::vector<Answer>{Coordinate{52.52, 13.40}}));

    // The second request answers with the location newly set on the simulation, not the first one
    // again.
    machine->location().setLocations({{48.14, 11.58}});
    manager.request([&](const Answer& a) { answers.push_back(a); });
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(answers, (std::vector<Answer>{Coordinate{52.52, 13.40}, Coordinate{48.14, 11.58}}));

    // An update without locations answers with none.
    manager.request([&](const Answer& a) { answers.push_back(a); });
    // An update without locations answers at once with none, before any posted event runs.
    manager.manager().didUpdateLocations({});
    EXPECT_EQ(answers.back(), std::nullopt);
    QCoreApplication::sendPostedEvents(); // the service's own answer then finds nobody waiting
    // Three answers in all: the service's own posted answer for the third request is not added.
    EXPECT_EQ(answers.size(), 3u);
}

TEST_F(CoarseLocationTest, AnAnswerForAManagerThatIsGoneIsDropped)
{
    useMachine(R"({"location": {"authorization": "authorized", "locations": [{"latitude": 52.52, "longitude": 13.40}]}})");
    int answers = 0;
    {
        CoarseLocationManager manager;
        // The manager is destroyed at the closing brace while its answer is still posted, and the
        // callback must never run.
        manager.request([&](const Answer&) { ++answers; });
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(answers, 0);
}
