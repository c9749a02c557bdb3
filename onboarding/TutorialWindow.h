#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace ui {
enum class ColorScheme;
}

namespace onboarding {

// The small step-by-step first-run window of the oldest systems.
enum class TutorialStepID { welcome, disclaimer, finish };

// The window's one button: rounded, grey, in the accent while pressed. Its grey follows the scheme in force
// when it is made and stays so.
class TutorialButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TutorialButton(const QString& title, QWidget* parent = nullptr);
    QColor backgroundColor() const { return m_background; }
    static QColor backgroundColor(ui::ColorScheme scheme);
    static QColor pressedBackgroundColor();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_background;
};

struct TutorialComponents {
    TutorialButton* nextButton = nullptr;
};

// Runs a step's work and reports once whether it succeeded.
using TutorialStepOperation =
    std::function<void(TutorialComponents& components, QWidget* accessory, std::function<void(bool succeeded)> done)>;

struct TutorialStep {
    TutorialStepID stepID;
    QString image;       // a bundled picture's name
    QString title;
    QString buttonTitle;
    QString description;
    QWidget* accessoryView = nullptr;
    TutorialStepOperation operation;
};

// One step: its picture, title, description and accessory, 436 points wide.
class TutorialStepView : public QWidget {
    Q_OBJECT
public:
    TutorialStepView(const TutorialStep& step, QWidget* parent = nullptr);
    const TutorialStep& step() const { return m_step; }

private:
    TutorialStep m_step;
};

// The tutorial's content: the current step over the button.
class TutorialView : public QWidget {
    Q_OBJECT
public:
    // `closeWindow` runs when the last step has succeeded.
    explicit TutorialView(std::function<void()> closeWindow, QWidget* parent = nullptr);

    static constexpr int width = 500;
    static constexpr int height = 632;

    const std::vector<TutorialStep>& steps() const { return m_steps; }
    // Replaces a step's work (the finish step completes onboarding).
    void setOperation(int index, TutorialStepOperation operation);
    int currentStepIndex() const { return m_currentStepIndex; }
    TutorialStepView* currentStepView() const { return m_currentStepView; }
    TutorialButton* nextButton() const { return m_components.nextButton; }
    QLabel* disclaimerLabel() const { return m_disclaimerLabel; }

    void handleNext();
    // Redraws what does not follow the palette by itself.
    void applyScheme(ui::ColorScheme scheme);

private:
    void showCurrentStep();
    void goToNextStep();

    std::function<void()> m_closeWindow;
    QVBoxLayout* m_rootStack = nullptr;
    QLabel* m_disclaimerLabel = nullptr;
    QLabel* m_tutorialImage = nullptr;
    TutorialComponents m_components;
    std::vector<TutorialStep> m_steps;
    QPointer<TutorialStepView> m_currentStepView;
    int m_currentStepIndex = 0;
};

// The window around the tutorial, one at a time.
class TutorialWindow : public QWidget {
    Q_OBJECT
public:
    TutorialWindow();
    TutorialView* view() const { return m_view; }

    // Opens the tutorial unless one is on screen: a closed one is forgotten and a new one starts at
    // its first step.
    static void showTutorialWindow();
    // The remembered window, if any.
    static TutorialWindow* current();

private:
    TutorialView* m_view = nullptr;
};

} // namespace onboarding
