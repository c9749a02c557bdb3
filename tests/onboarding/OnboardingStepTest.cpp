/*
 * Checks the step model that decides the onboarding's page order. The discovery step is only
 * included while appDiscoverySourceReported is false, and nextStep, advance and visibleSteps read
 * that setting at each call rather than once. The tests also cover the mapping between steps,
 * their raw integers and their titles, and the state and symbol the step bar shows for each
 * position. Every test starts from cleared defaults through CleanDefaultsTest.
 */
#include "TestSupport.h"

#include "core/SettingsKeys.h"
#include "onboarding/OnboardingStep.h"

using onboarding::OnboardingStep;
using testing_support::CleanDefaultsTest;

namespace {

using Steps = std::vector<OnboardingStep>;
constexpr auto start = OnboardingStep::start;
constexpr auto disclaimer = OnboardingStep::disclaimer;
constexpr auto discovery = OnboardingStep::discovery;
constexpr auto finish = OnboardingStep::finish;

class StepModelTest : public CleanDefaultsTest {};

TEST_F(StepModelTest, OrderFollowsWhetherTheQuestionWasAnswered)
{
    struct Case {
        bool answered;
        OnboardingStep from;
        std::optional<OnboardingStep> next;
    };
    // Once the question is answered, disclaimer skips to finish, and from discovery itself the
    // next step is still finish. At finish, nextStep gives nullopt and advance leaves the step as
    // it was.
    for (const Case& c : std::vector<Case>{{false, start, disclaimer},
                                           {false, disclaimer, discovery},
                                           {false, discovery, finish},
                                           {false, finish, std::nullopt},
                                           {true, start, disclaimer},
                                           {true, disclaimer, finish},
                                           {true, discovery, finish},
                                           {true, finish, std::nullopt}}) {
        // The setting is written before each row, so no answer carries over from the row before.
        SettingsKeys::appDiscoverySourceReported().write(c.answered);
        SCOPED_TRACE(testing::Message() << "answered " << c.answered << " from " << int(c.from));
        EXPECT_EQ(onboarding::nextStep(c.from), c.next);
        OnboardingStep step = c.from;
        onboarding::advance(step);
        EXPECT_EQ(step, c.next.value_or(c.from));
    }
}

TEST_F(StepModelTest, AnswerGivenMidwayIsReadAtTheNextStep)
{
    // The answer arrives after the first advance. visibleSteps then drops discovery, and the next
    // advance goes from disclaimer straight to finish.
    OnboardingStep step = start;
    onboarding::advance(step);
    EXPECT_EQ(onboarding::visibleSteps(), (Steps{start, disclaimer, discovery, finish}));
    SettingsKeys::appDiscoverySourceReported().write(true);
    onboarding::advance(step);
    EXPECT_EQ(step, finish);
    EXPECT_EQ(onboarding::visibleSteps(), (Steps{start, disclaimer, finish}));
}

TEST_F(StepModelTest, TitlesAndRawValues)
{
    // Raw values run 0 to 3 in step order. Both -1 and 4 fall outside that range, and stepFromRaw
    // returns an empty result for them.
    const std::vector<std::pair<int, QString>> expected{{0, "Welcome"}, {1, "Disclaimer"}, {2, "Discovery"}, {3, "Done"}};
    for (const auto& [raw, title] : expected) {
        auto step = onboarding::stepFromRaw(raw);
        ASSERT_TRUE(step);
        EXPECT_EQ(onboarding::stepTitle(*step), title);
    }
    EXPECT_FALSE(onboarding::stepFromRaw(-1));
    EXPECT_FALSE(onboarding::stepFromRaw(4));
}

TEST_F(StepModelTest, StepBarStatesAndSymbols)
{
    using onboarding::StepState;
    const Steps four{start, disclaimer, discovery, finish};
    const Steps three{start, disclaimer, finish};
    struct Case {
        Steps steps;
        OnboardingStep current;
        std::vector<StepState> states;
        std::vector<QString> symbols;
    };
    // The short names keep the table readable: C is completed, N is current and U is upcoming.
    // Steps before the current one show a checkmark, and the rest show their 1-based position; for
    // example, the third of three is 3.circle.fill.
    const auto C = StepState::completed, N = StepState::current, U = StepState::upcoming;
    for (const Case& c : std::vector<Case>{
             {four, start, {N, U, U, U}, {"1.circle.fill", "2.circle.fill", "3.circle.fill", "4.circle.fill"}},
             {four, disclaimer, {C, N, U, U}, {"checkmark.circle.fill", "2.circle.fill", "3.circle.fill", "4.circle.fill"}},
             {three, finish, {C, C, N}, {"checkmark.circle.fill", "checkmark.circle.fill", "3.circle.fill"}},
             // Discovery answered while shown: the bar leaves it out and nothing is current.
             {three, discovery, {U, U, U}, {"1.circle.fill", "2.circle.fill", "3.circle.fill"}},
         }) {
        SCOPED_TRACE(int(c.current));
        // Each position is passed together with the whole list, so its state and symbol come from
        // where the current step sits in that list.
        for (int i = 0; i < int(c.steps.size()); ++i) {
            EXPECT_EQ(onboarding::stepState(c.steps, i, c.current), c.states[i]) << i;
            EXPECT_EQ(onboarding::stepSymbol(c.steps, i, c.current), c.symbols[i]) << i;
        }
    }
}

} // namespace
