#include "platform/GuiApplication.h"

#include "TestSupport.h"

#include "core/SettingsKeys.h"
#include "onboarding/OnboardingPages.h"
#include "onboarding/OnboardingWindow.h"
#include "ui/Animation.h"

#include <QTest>

using namespace onboarding;
using testing_support::CleanDefaultsTest;

namespace {

class OnboardingWindowTest : public CleanDefaultsTest {
protected:
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        openedLinks.clear();
        openLinkHook() = [this](const QUrl& url) { openedLinks.push_back(url); };
    }
    void TearDown() override
    {
        if (auto* controller = OnboardingWindowController::shared())
            controller->window()->close();
        settle();
        if (auto* hint = OnboardingWindowController::currentHint())
            hint->close();
        settle();
        openLinkHook() = nullptr;
        CleanDefaultsTest::TearDown();
    }
    // Lets queued page changes and releases run.
    static void settle() { QTest::qWait(80); }

    template <typename Page>
    Page* pageOf(OnboardingContent* content)
    {
        return qobject_cast<Page*>(content->page());
    }

    ui::AnimationsOff animationsOff;
    std::vector<QUrl> openedLinks;
};

TEST_F(OnboardingWindowTest, ButtonsWalkThroughTheSteps)
{
    struct Case {
        bool answeredBefore;
        std::vector<OnboardingStep> visited;
    };
    for (const Case& c : std::vector<Case>{
             {false, {OnboardingStep::start, OnboardingStep::disclaimer, OnboardingStep::discovery}},
             {true, {OnboardingStep::start, OnboardingStep::disclaimer, OnboardingStep::finish}},
         }) {
        SettingsKeys::appDiscoverySourceReported().write(c.answeredBefore);
        OnboardingContent content([] {});
        std::vector<OnboardingStep> visited{content.currentStep()};
        ASSERT_TRUE(pageOf<StartPage>(&content));
        pageOf<StartPage>(&content)->beginButton()->click();
        settle();
        visited.push_back(content.currentStep());
        ASSERT_TRUE(pageOf<DisclaimerPage>(&content));
        pageOf<DisclaimerPage>(&content)->agreeButton()->click();
        settle();
        visited.push_back(content.currentStep());
        EXPECT_EQ(visited, c.visited);
        EXPECT_EQ(content.stepBar()->currentStep(), content.currentStep());
        EXPECT_EQ(c.answeredBefore, pageOf<FinishPage>(&content) != nullptr);
        // Agreeing stores nothing.
        EXPECT_FALSE(SettingsKeys::onboardingCompleted().read());
        EXPECT_TRUE(openedLinks.empty());
    }
}

TEST_F(OnboardingWindowTest, DisclaimerLinkOpensThePageWithoutAgreeing)
{
    OnboardingContent content([] {});
    content.showStep(OnboardingStep::disclaimer);
    auto* page = pageOf<DisclaimerPage>(&content);
    ASSERT_TRUE(page);
    Q_EMIT page->linkLabel()->linkActivated(disclaimerLink().toString());
    settle();
    EXPECT_EQ(openedLinks, std::vector<QUrl>{disclaimerLink()});
    EXPECT_EQ(content.currentStep(), OnboardingStep::disclaimer);
}

TEST_F(OnboardingWindowTest, FinishCompletesOnceAndDiscovers)
{
    int finished = 0;
    bool completedBeforeFinish = false;
    FinishPage page([&] {
        ++finished;
        completedBeforeFinish = SettingsKeys::onboardingCompleted().read();
    });
    page.finishButton()->click();
    page.finish();
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(completedBeforeFinish);
    EXPECT_TRUE(SettingsKeys::keyboardControlModeOverridenForExistingUser().read());
    ASSERT_TRUE(testing_support::waitForRefresh(DisplayStore::shared()));
    EXPECT_FALSE(DisplayStore::shared().connectedDisplays().empty());
}

TEST_F(OnboardingWindowTest, ClosingEarlyStoresNothingAndTheNextWindowStartsOver)
{
    OnboardingWindowController::showShared();
    auto* controller = OnboardingWindowController::shared();
    ASSERT_TRUE(controller);
    OnboardingWindow* window = controller->window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Lumivo Setup"));
    EXPECT_EQ(window->size(), QSize(900, 630));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    window->content()->advance();
    settle();
    // Shown again while on screen: the same window with its progress.
    OnboardingWindowController::showShared();
    EXPECT_EQ(OnboardingWindowController::shared(), controller);
    EXPECT_EQ(controller->window()->content()->currentStep(), OnboardingStep::disclaimer);

    window->close();
    settle();
    EXPECT_FALSE(OnboardingWindowController::shared());
    EXPECT_FALSE(OnboardingWindowController::currentHint());
    EXPECT_FALSE(SettingsKeys::onboardingCompleted().read());

    OnboardingWindowController::showShared();
    ASSERT_TRUE(OnboardingWindowController::shared());
    EXPECT_EQ(OnboardingWindowController::shared()->window()->content()->currentStep(), OnboardingStep::start);
}

TEST_F(OnboardingWindowTest, FinishClosesTheWindowAndPointsAtTheStatusItem)
{
    OnboardingWindowController::statusItemGeometry() = [] { return std::optional<QRect>(QRect(400, 0, 24, 24)); };
    OnboardingWindowController::showShared();
    OnboardingContent* content = OnboardingWindowController::shared()->window()->content();
    content->showStep(OnboardingStep::finish);
    auto* page = pageOf<FinishPage>(content);
    ASSERT_TRUE(page);
    page->finishButton()->click();
    settle();
    EXPECT_TRUE(SettingsKeys::onboardingCompleted().read());
    EXPECT_FALSE(OnboardingWindowController::shared());
    MenuBarHint* hint = OnboardingWindowController::currentHint();
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->size(), QSize(220, 92));
    EXPECT_EQ(hint->geometry().top(), 24 + 6);
    OnboardingWindowController::statusItemGeometry() = nullptr;
    ASSERT_TRUE(testing_support::waitForRefresh(DisplayStore::shared()));
}

TEST_F(OnboardingWindowTest, FinishWithoutAWindowDoesNothing)
{
    OnboardingWindowController::finishOnboarding();
    settle();
    EXPECT_FALSE(OnboardingWindowController::currentHint());
}

} // namespace
