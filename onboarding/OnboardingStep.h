#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace onboarding {

// The pages of the first-run window, in the order they are met. Nothing stores a step.
enum class OnboardingStep { start = 0, disclaimer = 1, discovery = 2, finish = 3 };

// Every step in order, whatever has been answered.
const std::vector<OnboardingStep>& allSteps();

// The step made from its number; none outside 0 to 3.
std::optional<OnboardingStep> stepFromRaw(int raw);

// The title the step bar shows (never translated).
QString stepTitle(OnboardingStep step);

// The step after `step`; discovery is skipped once the question has been answered. None after finish.
std::optional<OnboardingStep> nextStep(OnboardingStep step);

// The steps the step bar shows: all, without discovery once it has been answered.
std::vector<OnboardingStep> visibleSteps();

// Moves `step` on to its next step; at finish it stays.
void advance(OnboardingStep& step);

// How the step bar draws the step at `index` of `steps` while `current` is shown.
enum class StepState { completed, current, upcoming };
StepState stepState(const std::vector<OnboardingStep>& steps, int index, OnboardingStep current);

// The symbol of the pill at `index`: a check mark once completed, else its number.
QString stepSymbol(const std::vector<OnboardingStep>& steps, int index, OnboardingStep current);

} // namespace onboarding
