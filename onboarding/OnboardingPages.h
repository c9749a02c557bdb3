#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QUrl>
#include <QWidget>

#include <functional>

// The welcome, disclaimer and finish pages of the first-run window.
namespace onboarding {

// The disclaimer's page; its link opens through ui::openURL.
QUrl disclaimerLink();

// Whether the desktop shows a system tray for Lumivo's icon. Tests replace it.
std::function<bool()>& systemTrayAvailable();
// How the last page says the controls are opened: the tray icon, or, on a desktop without a tray,
// starting Lumivo again (the running one then shows its panel).
QString openControlsText();
// Whether the last page shows the picture of the icon in the menu bar: only where there is one.
bool showsMenuBarPicture();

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
    QAbstractButton* linkButton() const { return m_link; }

private:
    QAbstractButton* m_agree;
    QAbstractButton* m_link;
};

// The finish page's hero: the app icon over a soft blue glow that breathes while the page is shown.
class CelebrationGlow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal celebrate READ celebrate WRITE setCelebrate)
public:
    explicit CelebrationGlow(QWidget* parent = nullptr);
    qreal celebrate() const { return m_celebrate; }
    void setCelebrate(qreal amount);
    // The glow's scale now: from 0.9 at rest to 1.08 at its widest.
    double glowScale() const;

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void placeLayer();

    // Painted behind the icon, under the neighbours too: the glow reaches past the hero's own box.
    QWidget* m_layer = nullptr;
    qreal m_celebrate = 0;
    bool m_started = false;
};

// "You're done!" with "Finish": completes onboarding once, then runs `onFinish`.
class FinishPage : public QWidget {
    Q_OBJECT
public:
    FinishPage(std::function<void()> onFinish, QWidget* parent = nullptr);
    QAbstractButton* finishButton() const { return m_finish; }
    CelebrationGlow* glow() const { return m_glow; }
    void finish();

private:
    std::function<void()> m_onFinish;
    QAbstractButton* m_finish;
    CelebrationGlow* m_glow;
    bool m_finished = false;
};

} // namespace onboarding
