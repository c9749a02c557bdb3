#pragma once

#include "core/Display.h"
#include "smarttv/LGSmartController.h"
#include "smarttv/SetupWizardBlocks.h"

#include <QAbstractButton>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace smarttv {

class LGSmartDiscovery;
struct LGSmartDiscoveryCandidate;

enum class LGConfigStep { findIP, allowOnTV, enterPIN, finishedSuccessfully };

// What the LG wizard shows for a connection state; its banner text is for a refused, failed or lost connection.
using LGWizardLook = WizardLook<LGConfigStep>;
LGWizardLook lgWizardLook(LGSmartControlConnectionState state);

// The banner's text: the wizard's own message first; then the connection's refusal or failure, unless the
// search failed after it; then the search's failure; empty for no banner.
QString lgDisplayedError(const QString& errorText, const std::optional<QString>& discoveryError,
                         const std::optional<QString>& stateErrorText, bool discoveryErrorIsNewer);

// One set the search found, as a button: its name over its address.
class DiscoveryCandidateRow : public QAbstractButton {
    Q_OBJECT
public:
    DiscoveryCandidateRow(const QString& name, const QString& ipAddress, QWidget* parent = nullptr);
    const QString& ipAddress() const { return m_ipAddress; }
    QString name() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_ipAddress;
    QWidget* m_icon;
    QLabel* m_name;
};

// The window's content in which a person pairs an LG webOS set: address (typed or found by a search),
// the set's prompt or PIN, done. It keeps no step of its own: everything but the typed texts, its own
// message and the search follows the controller's connection state.
class LGSmartMonitorSetupView : public SmartSetupView {
    Q_OBJECT
public:
    // `discovery` is the view's own search; a new one is made when none is given.
    LGSmartMonitorSetupView(DisplayPtr display, std::shared_ptr<LGSmartController> controller,
                            std::unique_ptr<LGSmartDiscovery> discovery = nullptr, QWidget* parent = nullptr);
    ~LGSmartMonitorSetupView() override;

    LGConfigStep configStep() const;
    int progressStep() const;
    QString displayedError() const;
    QString pin() const;

    // The Connect button's action, and a found set's.
    void connect() override;
    void selectCandidate(const LGSmartDiscoveryCandidate& candidate);
    // The Submit PIN button's action.
    void submitPIN();

    const std::shared_ptr<LGSmartController>& controller() const { return m_controller; }
    LGSmartDiscovery& discovery() const { return *m_discovery; }
    WizardButton* autoDiscoverButton() const { return m_autoDiscover; }
    QLineEdit* pinField() const { return m_pinField; }
    WizardButton* submitPINButton() const { return m_submitPIN; }
    // The rows of the sets found, in order.
    QList<DiscoveryCandidateRow*> candidateRows() const;
    QWidget* panel(LGConfigStep step) const;

protected:
    void hideEvent(QHideEvent* event) override;
    void refresh() override;

private:
    LGWizardLook look() const;
    void refreshCandidates();

    std::shared_ptr<LGSmartController> m_controller;
    std::unique_ptr<LGSmartDiscovery> m_discovery;
    bool m_discoveryErrorIsNewer = false;
    WizardButton* m_autoDiscover;
    QWidget* m_candidates;
    QVBoxLayout* m_candidateList;
    QLineEdit* m_pinField;
    WizardButton* m_submitPIN;
    QWidget* m_panels[4];
};

} // namespace smarttv
