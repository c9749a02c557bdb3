/*
 * Keeps the onboarding steps in one fixed order and derives from it where the flow goes next and
 * which steps the step bar shows. nextStep and visibleSteps both leave out discovery once the
 * discovery-source setting reads true, reading it on each call. stepState and stepSymbol place a
 * step by comparing its index in a given list with the current step's position there.
 */
#include "onboarding/OnboardingStep.h"

#include "core/SettingsKeys.h"

#include <QCoreApplication>

#include <algorithm>

namespace onboarding {

const std::vector<OnboardingStep>& allSteps()
{
    // Built once; this order is the order of the flow.
    static const std::vector<OnboardingStep> steps{OnboardingStep::start, OnboardingStep::disclaimer,
                                                   OnboardingStep::discovery, OnboardingStep::finish};
    return steps;
}

std::optional<OnboardingStep> stepFromRaw(int raw)
{
    // Only the enum's four values, 0 to 3, are accepted.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<OnboardingStep>(raw);
}

QString stepTitle(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::start:
        return QCoreApplication::translate("Onboarding", "Welcome");
    case OnboardingStep::disclaimer:
        return QCoreApplication::translate("Onboarding", "Disclaimer");
    case OnboardingStep::discovery:
        return QCoreApplication::translate("Onboarding", "Discovery");
    case OnboardingStep::finish:
        return QCoreApplication::translate("Onboarding", "Done");
    }
    return {};
}

std::optional<OnboardingStep> nextStep(OnboardingStep step)
{
    const auto& steps = allSteps();
    // The index just after `step`; for finish it equals the size, so the loop never runs and
    // nothing is returned.
    auto position = std::find(steps.begin(), steps.end(), step) - steps.begin() + 1;
    // From disclaimer with the setting true, discovery at index 2 is passed over and finish is
    // returned.
    while (position < static_cast<long>(steps.size())) {
        const OnboardingStep candidate = steps[position];
        // The key is read afresh: the discovery page may have just answered.
        if (candidate != OnboardingStep::discovery || !SettingsKeys::appDiscoverySourceReported().read())
            return candidate;
        ++position;
    }
    return std::nullopt;
}

std::vector<OnboardingStep> visibleSteps()
{
    std::vector<OnboardingStep> steps = allSteps();
    // A copy of the fixed list, so allSteps itself is never changed.
    if (SettingsKeys::appDiscoverySourceReported().read())
        std::erase(steps, OnboardingStep::discovery);
    return steps;
}

void advance(OnboardingStep& step)
{
    // With no next step the value is left as it is.
    if (auto next = nextStep(step))
        step = *next;
}

StepState stepState(const std::vector<OnboardingStep>& steps, int index, OnboardingStep current)
{
    const auto found = std::find(steps.begin(), steps.end(), current);
    // A current step the bar leaves out: nothing is completed or current.
    if (found == steps.end())
        return StepState::upcoming;
    // With steps {start, disclaimer, finish} and current finish, c is 2: indices 0 and 1 are
    // completed, 2 is current.
    const int c = static_cast<int>(found - steps.begin());
    if (index < c)
        return StepState::completed;
    return index == c ? StepState::current : StepState::upcoming;
}

QString stepSymbol(const std::vector<OnboardingStep>& steps, int index, OnboardingStep current)
{
    if (stepState(steps, index, current) == StepState::completed)
        return QStringLiteral("checkmark.circle.fill");
    // The number follows the position in the given list, not the enum value: index 2 gives
    // "3.circle.fill".
    return QStringLiteral("%1.circle.fill").arg(index + 1);
}

} // namespace onboarding
