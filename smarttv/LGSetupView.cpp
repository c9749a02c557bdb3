/*
 * Drives the setup wizard for connecting to a networked TV set. lgWizardLook maps the controller's
 * connection state to one of four panels, a progress step, a header icon and an optional error.
 * The view keeps little state of its own: refresh recomputes everything from the controller and
 * the discovery object whenever either one signals. refreshCandidates rebuilds the clickable rows
 * of sets the search found. Connecting takes a typed or picked address and starts the controller
 * with no client key, and the PIN panel passes the typed PIN on. The view owns the discovery and
 * stops it when the view is closed or destroyed.
 */
#include "smarttv/LGSetupView.h"

#include "smarttv/LGSmartDiscovery.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace smarttv {

namespace {

using State = LGSmartControlConnectionState;

// Looks translations up under the wizard class's context name, so every string in this file shares
// one translation context.
QString tr(const char* text)
{
    return QCoreApplication::translate("LGSmartMonitorSetupView", text);
}

QString deniedText()
{
    return tr("Your LG monitor or TV denied the request to connect. Please try again and choose Yes or Allow on the LG "
              "display.");
}

QString failureText()
{
    return tr("Could not connect to your LG monitor or TV. Check that the IP address is correct and that your Mac and LG "
              "display are on the same local network.");
}

using ui::withOpacity;

} // namespace

// States before pairing and all failure states lead back to the address panel at step 1. Denied,
// error and disconnected also attach a message, with denied getting its own text. The final return
// is reached only for a value outside the enum.
LGWizardLook lgWizardLook(LGSmartControlConnectionState state)
{
    const WizardHeader network{QStringLiteral("network"), WizardColor::blue};
    switch (state) {
    case State::needsSetup:
    case State::connecting:
        return {LGConfigStep::findIP, 1, network, std::nullopt};
    case State::awaitingPermission:
        return {LGConfigStep::allowOnTV, 2, {QStringLiteral("tv.badge.wifi"), WizardColor::blue}, std::nullopt};
    case State::awaitingPIN:
        return {LGConfigStep::enterPIN, 2, {QStringLiteral("number.square"), WizardColor::blue}, std::nullopt};
    case State::connected:
        return {LGConfigStep::finishedSuccessfully, 3, {QStringLiteral("checkmark.circle.fill"), WizardColor::green}, std::nullopt};
    case State::denied:
        return {LGConfigStep::findIP, 1, network, deniedText()};
    case State::error:
    case State::disconnected:
        return {LGConfigStep::findIP, 1, network, failureText()};
    }
    return {LGConfigStep::findIP, 1, network, std::nullopt};
}

// The order of priority: a non-empty view errorText always wins. Next comes a non-empty discovery
// error when it is newer than the last state change, then the state's own error, and finally an
// older discovery error. Example: a denied connection followed by a failed search shows the search
// error. A later state change clears the flag, and the state's text shows again.
QString lgDisplayedError(const QString& errorText, const std::optional<QString>& discoveryError,
                         const std::optional<QString>& stateErrorText, bool discoveryErrorIsNewer)
{
    if (!errorText.isEmpty())
        return errorText;
    const bool hasDiscoveryError = discoveryError && !discoveryError->isEmpty();
    if (hasDiscoveryError && discoveryErrorIsNewer)
        return *discoveryError;
    if (stateErrorText)
        return *stateErrorText;
    return hasDiscoveryError ? *discoveryError : QString();
}

// A hand-painted button. Its labels and the icon placeholder exist only to lay out the content.
DiscoveryCandidateRow::DiscoveryCandidateRow(const QString& name, const QString& ipAddress, QWidget* parent)
    : QAbstractButton(parent), m_ipAddress(ipAddress)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover); // lights up under the pointer
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    m_icon = new QWidget;
    m_icon->setFixedSize(18, 18);
    row->addWidget(m_icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The name comes from the network: shown as plain text.
    m_name = makeWizardLabel(name, WizardFont::body, WizardTextRole::primary);
    m_name->setWordWrap(false);
    auto* address = makeWizardLabel(ipAddress, WizardFont::caption, WizardTextRole::secondary);
    address->setWordWrap(false);
    texts->addWidget(m_name);
    texts->addWidget(address);
    row->addLayout(texts);
    row->addStretch(1);
    // Every child ignores the mouse, so each press and hover over a label reaches the row, and the
    // row emits clicked.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui::makeKeyboardButton(this);
}

// Read back from the label. refreshCandidates compares it with a candidate's name to decide
// whether a row can be reused.
QString DiscoveryCandidateRow::name() const
{
    return m_name->text();
}

// Uses the layout's own hint, so the row's size follows its label texts and margins.
QSize DiscoveryCandidateRow::sizeHint() const
{
    return layout()->sizeHint();
}

// The background gets more opaque from rest to hover to pressed. The focus ring is inset by one
// pixel to stay inside the rounded rectangle. The icon is drawn here over the placeholder widget's
// geometry; the placeholder paints nothing.
void DiscoveryCandidateRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::ColorScheme scheme = ui::currentColorScheme();
    const QColor primary = ui::palette(scheme).text;
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(primary, isDown() ? 0.12 : underMouse() ? 0.09 : 0.06));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 8);
    painter.drawPixmap(m_icon->geometry(), ui::symbolPixmap(QStringLiteral("tv"), 18, primary, devicePixelRatioF()));
}

// A default discovery is created when none is passed in. The controller may be null: the view then
// looks as in needsSetup, and connect and submitPIN do nothing.
LGSmartMonitorSetupView::LGSmartMonitorSetupView(DisplayPtr display, std::shared_ptr<LGSmartController> controller,
                                                 std::unique_ptr<LGSmartDiscovery> discovery, QWidget* parent)
    : SmartSetupView(std::move(display), DisplayType::lgSmart, tr("LG Smart Monitor Setup"),
                     tr("Lumivo can control LG webOS smart monitors and TVs over your local network. "
                        "This enables real volume, mute, power, input source switching and a remote."),
                     tr("LG display IP Address (eg. 192.168.1.123)"), parent),
      m_controller(std::move(controller)),
      m_discovery(discovery ? std::move(discovery) : std::make_unique<LGSmartDiscovery>())
{
    // Find the address: typed, or picked from a search.
    auto* findIP = new SetupPanel;
    findIP->addView(new FeatureView(QStringLiteral("1.circle.fill"), tr("Enter your LG display's IP address"),
                                    tr("Your Mac and LG monitor or TV need to be on the same Wi-Fi or local network. Go "
                                       "to All Settings > Connection > Wi-Fi or Ethernet > IP Address to find your "
                                       "device's IP address.")));
    findIP->addView(new SetupArtwork(QStringLiteral("lg-find-ip"), 280));
    findIP->addView(addressRow());
    findIP->addView(new WizardDivider);

    auto* search = new QWidget;
    auto* searchColumn = new QVBoxLayout(search);
    searchColumn->setContentsMargins(0, 0, 0, 0);
    searchColumn->setSpacing(10);
    auto* searchRow = new QHBoxLayout;
    m_autoDiscover = new WizardButton(WizardButton::Style::bordered, QStringLiteral("magnifyingglass"), tr("Auto Discover"));
    searchRow->addWidget(m_autoDiscover);
    auto* hint = makeWizardLabel(tr("This may ask for Local Network permission."), WizardFont::caption,
                                 WizardTextRole::secondary);
    hint->setWordWrap(false);
    searchRow->addWidget(hint);
    searchRow->addStretch(1);
    searchColumn->addLayout(searchRow);
    m_candidates = new QWidget;
    m_candidateList = new QVBoxLayout(m_candidates);
    m_candidateList->setContentsMargins(0, 0, 0, 0);
    m_candidateList->setSpacing(8);
    m_candidates->hide();
    searchColumn->addWidget(m_candidates);
    findIP->addView(search);

    auto* allow = new SetupPanel;
    allow->addView(new FeatureView(QStringLiteral("2.circle.fill"), tr("Allow Lumivo on your LG display"),
                                   tr("Your LG monitor or TV should show a pairing prompt. Click Yes to allow Lumivo to "
                                      "finish setup")));
    allow->addView(new SetupArtwork(QStringLiteral("lg-allow"), 300));

    auto* enterPIN = new SetupPanel;
    enterPIN->addView(new FeatureView(QStringLiteral("2.circle.fill"), tr("Enter the PIN shown on your LG display"),
                                      tr("Some LG webOS models ask for a PIN instead of an allow prompt.")));
    auto* pinRow = new QWidget;
    auto* pinLayout = new QHBoxLayout(pinRow);
    pinLayout->setContentsMargins(0, 0, 0, 0);
    pinLayout->setSpacing(10);
    m_pinField = makeWizardField(tr("PIN"));
    m_submitPIN = new WizardButton(WizardButton::Style::prominent, QStringLiteral("number.circle.fill"), tr("Submit PIN"));
    m_submitPIN->setMinimumLabelWidth(116);
    // Return in the PIN field submits it.
    ui::setDefaultButton(m_submitPIN);
    pinLayout->addWidget(m_pinField, 1);
    pinLayout->addWidget(m_submitPIN);
    enterPIN->addView(pinRow);

    auto* done = new SetupPanel;
    done->addView(new FeatureView(QStringLiteral("3.circle.fill"), tr("All Done"),
                                  tr("Lumivo is now connected to your LG smart monitor or TV.")));
    done->addView(finishButton());

    // Panels are stored by LGConfigStep value, so panel() can fetch one straight from a look's
    // step.
    m_panels[int(LGConfigStep::findIP)] = findIP;
    m_panels[int(LGConfigStep::allowOnTV)] = allow;
    m_panels[int(LGConfigStep::enterPIN)] = enterPIN;
    m_panels[int(LGConfigStep::finishedSuccessfully)] = done;
    for (QWidget* panel : m_panels)
        wizardLayout()->addPanel(panel);

    QObject::connect(m_autoDiscover, &QAbstractButton::clicked, this, [this] { m_discovery->start(); });
    QObject::connect(m_submitPIN, &QAbstractButton::clicked, this, [this] { submitPIN(); });
    QObject::connect(m_discovery.get(), &LGSmartDiscovery::candidatesChanged, this, [this] { refreshCandidates(); });
    QObject::connect(m_discovery.get(), &LGSmartDiscovery::isDiscoveringChanged, this, [this] { refresh(); });
    QObject::connect(m_discovery.get(), &LGSmartDiscovery::errorTextChanged, this, [this] {
        // A search that failed just now speaks over an older refusal or failure of the connection.
        m_discoveryErrorIsNewer = bool(m_discovery->errorText());
        refresh();
    });
    if (m_controller)
        QObject::connect(m_controller.get(), &LGSmartController::connectionStateChanged, this, [this] {
            // Any connection state change lets the state's own error, if any, take priority over a
            // discovery error again.
            m_discoveryErrorIsNewer = false;
            refresh();
        });
    // Runs once here so that the panel, the button and the candidate list are right before any
    // signal arrives.
    refresh();
    refreshCandidates();
}

LGSmartMonitorSetupView::~LGSmartMonitorSetupView()
{
    // Stops a search that may still be running before the discovery object is destroyed along with
    // the view.
    m_discovery->stop();
}

LGWizardLook LGSmartMonitorSetupView::look() const
{
    // With no controller, the look is that of needsSetup.
    return lgWizardLook(m_controller ? m_controller->connectionState() : State::needsSetup);
}

LGConfigStep LGSmartMonitorSetupView::configStep() const
{
    return look().step;
}

int LGSmartMonitorSetupView::progressStep() const
{
    return look().progressStep;
}

QString LGSmartMonitorSetupView::displayedError() const
{
    return lgDisplayedError(errorText(), m_discovery->errorText(), look().errorText, m_discoveryErrorIsNewer);
}

QString LGSmartMonitorSetupView::pin() const
{
    return m_pinField->text();
}

QList<DiscoveryCandidateRow*> LGSmartMonitorSetupView::candidateRows() const
{
    QList<DiscoveryCandidateRow*> rows;
    // Collects only candidate rows from the list layout, in display order, and skips any other
    // item.
    for (int i = 0; i < m_candidateList->count(); ++i)
        if (auto* row = qobject_cast<DiscoveryCandidateRow*>(m_candidateList->itemAt(i)->widget()))
            rows.append(row);
    return rows;
}

QWidget* LGSmartMonitorSetupView::panel(LGConfigStep step) const
{
    return m_panels[int(step)];
}

void LGSmartMonitorSetupView::connect()
{
    // Returns without doing anything when takeTypedAddress gives none or there is no controller.
    const auto address = takeTypedAddress();
    if (!address || !m_controller)
        return;
    // No key: the set asks for pairing again.
    m_controller->setConnectionInfo(*address, QString());
    m_controller->connect();
}

void LGSmartMonitorSetupView::selectCandidate(const LGSmartDiscoveryCandidate& candidate)
{
    // Puts the candidate's address into the field first, so connect reads it through the same path
    // as a typed address.
    setMonitorIP(candidate.ipAddress);
    connect();
}

void LGSmartMonitorSetupView::submitPIN()
{
    if (m_controller)
        m_controller->submitPIN(pin());
}

void LGSmartMonitorSetupView::hideEvent(QHideEvent* event)
{
    // Closing the window ends a running search; minimising it does not.
    if (!event->spontaneous())
        m_discovery->stop();
    QWidget::hideEvent(event);
}

void LGSmartMonitorSetupView::refresh()
{
    // The search button is disabled and shows its busy label while a search runs. The fourth
    // argument to showStep is true only while connecting.
    const State state = m_controller ? m_controller->connectionState() : State::needsSetup;
    const bool searching = m_discovery->isDiscovering();
    m_autoDiscover->setEnabled(!searching);
    m_autoDiscover->setBusy(searching, tr("Searching\u2026"));
    const LGWizardLook shown = lgWizardLook(state);
    showStep(shown.header, shown.progressStep, panel(shown.step), state == State::connecting, displayedError());
}

void LGSmartMonitorSetupView::refreshCandidates()
{
    // A kept row is reused only when both its address and name match a candidate. Its slot in kept
    // is then set to null so the same row is not placed twice. Example: with candidates at .2 and
    // .3 and kept rows for .2 and .4, the .2 row is reused, a row for .3 is created, and the .4
    // row is hidden and deleted later.
    const auto& candidates = m_discovery->candidates();
    // Rows are kept by address, so the row under the pointer survives later arrivals.
    QList<DiscoveryCandidateRow*> kept = candidateRows();
    for (DiscoveryCandidateRow* row : kept)
        m_candidateList->removeWidget(row);
    for (const LGSmartDiscoveryCandidate& candidate : candidates) {
        DiscoveryCandidateRow* row = nullptr;
        for (DiscoveryCandidateRow*& existing : kept)
            if (existing && existing->ipAddress() == candidate.ipAddress && existing->name() == candidate.name)
                row = std::exchange(existing, nullptr);
        if (!row) {
            row = new DiscoveryCandidateRow(candidate.name, candidate.ipAddress);
            const QString address = candidate.ipAddress;
            // Captures only the address and looks the candidate up again at click time, so it uses
            // the current record. A click on a row whose address has left the list does nothing.
            QObject::connect(row, &QAbstractButton::clicked, this, [this, address] {
                for (const LGSmartDiscoveryCandidate& c : m_discovery->candidates())
                    if (c.ipAddress == address) {
                        selectCandidate(c);
                        return;
                    }
            });
        }
        m_candidateList->addWidget(row);
    }
    for (DiscoveryCandidateRow* gone : kept)
        if (gone) {
            gone->hide();
            // hide takes the row off screen at once; the deletion itself waits for the event loop.
            gone->deleteLater();
        }
    // The list container shows only when at least one candidate exists.
    m_candidates->setVisible(!candidates.empty());
    wizardLayout()->applyScheme();
}

} // namespace smarttv

#include "moc_LGSetupView.cpp"
