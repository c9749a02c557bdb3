#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QUrl>
#include <QWidget>

#include <functional>

// The welcome, disclaimer and finish pages of the first-run window.
namespace onboarding {

// Opens the disclaimer link; the desktop's browser unless a test stands in.
std::function<void(const QUrl&)>& openLinkHook();
QUrl disclaimerLink();

// Marks onboarding completed (which starts the first discovery), then runs `onFinish`.
void completeOnboardingAndFinish(const std::function<void()>& onFinish);

// The greeting with "Begin Setup", which runs `begin`.
class StartPage : public QWidget {
    Q_OBJECT
public:
    StartPage(std::function<void()> begin, QWidget* parent = nullptr);
    QAbstractButton* beginButton() const { return m_begin; }

private:
    QAbstractButton* m_begin;
};

// The DDC/CI disclaimer: the link opens the maker's page, "I Agree" runs `agree`; neither stores anything.
class DisclaimerPage : public QWidget {
    Q_OBJECT
public:
    DisclaimerPage(std::function<void()> agree, QWidget* parent = nullptr);
    QAbstractButton* agreeButton() const { return m_agree; }
    QLabel* linkLabel() const { return m_link; }

private:
    QAbstractButton* m_agree;
    QLabel* m_link;
};

// "You're done!" with "Finish": completes onboarding once, then runs `onFinish`.
class FinishPage : public QWidget {
    Q_OBJECT
public:
    FinishPage(std::function<void()> onFinish, QWidget* parent = nullptr);
    QAbstractButton* finishButton() const { return m_finish; }
    void finish();

private:
    std::function<void()> m_onFinish;
    QAbstractButton* m_finish;
    bool m_finished = false;
};

} // namespace onboarding
