/*
 * Builds a display card's two sync widgets. DisplaySyncButton turns the display's sync state, the
 * host's name, the colour scheme and hover or keyboard focus into a SyncButtonLook, shows it
 * through its Symbol child and label, and on a click calls toggleSync, which either alerts or
 * records a usage signal and asks the store to sync. A SymbolPulse shared by the button and its
 * Symbol dims the lock whenever the shown state changes. SyncOffsetSettingView edits three
 * per-control ranges, reloads them from the display's preferences on each show and writes them
 * back a second after the last edit, or when hidden or destroyed.
 */
#include "panel/SyncControls.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "panel/SymbolPulse.h"
#include "platform/Screens.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Every button string here, the alert's included, is looked up in the DisplaySyncButton context.
QString tr(const char* text)
{
    return QCoreApplication::translate("DisplaySyncButton", text);
}

QColor hostGreen(ui::ColorScheme scheme)
{
    return scheme == ui::ColorScheme::dark ? QColor(48, 209, 88) : QColor(14, 112, 14);
}

QColor systemBlue(ui::ColorScheme scheme)
{
    return scheme == ui::ColorScheme::dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
}

} // namespace

SyncButtonLook syncButtonLook(DisplaySyncState state, const QString& hostName, ui::ColorScheme scheme, bool hovered)
{
    // A host shows its title only when hovered; a client always shows "In sync with" and the
    // host's name, in blue, hovered or not; a display outside sync offers to become the host.
    switch (state) {
    case DisplaySyncState::syncHost:
        return {tr("Stop syncing to this display"), QStringLiteral("lock.circle"), hostGreen(scheme), hovered};
    case DisplaySyncState::syncClient:
        return {tr("In sync with %1").arg(hostName), QStringLiteral("lock.rotation"), systemBlue(scheme), true};
    // none breaks out to the fallback below, which also answers any value the switch does not
    // name.
    case DisplaySyncState::none:
        break;
    }
    return {tr("Sync all displays to this"), QStringLiteral("lock.circle"), ui::palette(scheme).secondaryText, hovered};
}

QString syncHostName(const DisplayStore& store)
{
    // Without a host the name is empty. Otherwise the user's stored name for it comes first, read
    // inside a read-only scope, and the display's own name is the fallback.
    const DisplayPtr host = store.syncedDisplay();
    if (!host)
        return {};
    DisplayPreferencesStore::ReadOnlyScope readOnly;
    if (const auto record = DisplayPreferencesStore::shared().preference(*host))
        return record->displayName;
    return host->name();
}

TelemetryStore::Parameters syncPressedParameters(const DisplayStore& store, const Display& display)
{
    const DisplayPtr host = store.syncedDisplay();
    // A click on the host ends sync; a click anywhere else makes that display the host.
    if (host && host->id() == display.id())
        return {{QStringLiteral("enabled"), QStringLiteral("false")}};
    // With three displays connected and the clicked one not the host, the parameters are
    // enabled=true and displayCount=3.
    return {{QStringLiteral("enabled"), QStringLiteral("true")},
            {QStringLiteral("displayCount"), QString::number(store.connectedDisplays().size())}};
}

void toggleSync(DisplayStore& store, const DisplayPtr& display)
{
    if (!display)
        return;
    // With fewer than two connected displays only the modal alert runs: no usage signal and no
    // change to the store.
    if (store.connectedDisplays().size() < 2) {
        platform::alerts::runModal({platform::alerts::Style::warning,
                                    tr("There's no other display connected to sync to this display.")
                                        + QStringLiteral("\n\n")
                                        + tr("Connect more than one display to enable syncing controls."),
                                    QString(),
                                    {tr("Got it")}});
        return;
    }
    // The signal goes out before syncDisplays, so its parameters describe the state the click
    // started from.
    TelemetryStore::shared().send(QStringLiteral("sync_pressed"), syncPressedParameters(store, *display));
    store.syncDisplays(display);
}

// The lock symbol in its 24-point frame, pulsing when the state changes.
class DisplaySyncButton::Symbol : public QWidget {
public:
    // Fixed at 24×24; every opacity step of the shared pulse repaints it, which is how the pulse
    // becomes visible.
    Symbol(SymbolPulse* pulse, QWidget* parent) : QWidget(parent), m_pulse(pulse)
    {
        setFixedSize(24, 24);
        connect(pulse, &SymbolPulse::opacityChanged, this, qOverload<>(&QWidget::update));
    }
    void setLook(const QString& symbol, const QColor& color)
    {
        // refresh calls this on every hover and focus change, so an unchanged symbol and colour
        // skip the repaint.
        if (symbol == m_symbol && color == m_color)
            return;
        m_symbol = symbol;
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(m_pulse->opacity());
        const QPixmap pixmap = ui::symbolPixmap(m_symbol, 18, m_color, devicePixelRatioF());
        // The pixmap's size is in device pixels; dividing by its ratio gives the logical size used
        // to centre it. A 36-pixel pixmap at ratio 2 is 18 wide and sits 3 from each edge of the
        // 24-point frame.
        const QSizeF size = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
        p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), pixmap);
    }

private:
    SymbolPulse* m_pulse;
    QString m_symbol;
    QColor m_color;
};

DisplaySyncButton::DisplaySyncButton(DisplayStore& store, DisplayPtr display, QWidget* parent)
    : QWidget(parent), m_store(store), m_display(std::move(display))
{
    setObjectName(QStringLiteral("DisplaySyncButton"));
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab and pressed by Space or Enter, as a button is.
    ui::makeKeyboardButton(this, [this] { click(); });
    // The pulse is a child of the button; the Symbol paints with its opacity and refresh triggers
    // it.
    m_pulse = new SymbolPulse(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_symbol = new Symbol(m_pulse, this);
    layout->addWidget(m_symbol);
    // A long host name ends in "…" rather than widening the card.
    m_label = new ui::ElidedLabel(this);
    m_label->setObjectName(QStringLiteral("SyncLabel"));
    m_label->setContentsMargins(8, 4, 8, 4);
    QFont callout = m_label->font();
    callout.setPixelSize(12);
    m_label->setFont(callout);
    layout->addWidget(m_label);
    // Starting from the current state means the first refresh below finds no change and does not
    // pulse.
    m_shownState = m_display ? m_display->syncState() : DisplaySyncState::none;
    refresh();
}

void DisplaySyncButton::setDisplay(DisplayPtr display)
{
    m_display = std::move(display);
    refresh();
}

SyncButtonLook DisplaySyncButton::look() const
{
    const DisplaySyncState state = m_display ? m_display->syncState() : DisplaySyncState::none;
    // The title shows while the keyboard has brought the focus here too, so it tells what the button does.
    return syncButtonLook(state, syncHostName(m_store), ui::currentColorScheme(), m_hovered || ui::showsFocusRing(this));
}

void DisplaySyncButton::refresh()
{
    // The pulse fires only when the sync state differs from the last one shown, never for hover,
    // focus or palette refreshes; then symbol, tooltip and label take the new look.
    const SyncButtonLook l = look();
    const DisplaySyncState state = m_display ? m_display->syncState() : DisplaySyncState::none;
    if (state != m_shownState) {
        m_shownState = state;
        m_pulse->trigger();
    }
    m_symbol->setLook(l.symbol, l.color);
    m_symbol->setToolTip(ui::plainToolTip(l.title)); // may name the leading display
    m_label->setText(l.title);
    QColor fill = l.color;
    fill.setAlphaF(0.14f);
    // A capsule in the state colour behind the title, which is in the scheme's primary colour (a style sheet
    // would otherwise keep the colour of the palette it first saw).
    const QColor text = ui::palette(ui::currentColorScheme()).text;
    // The radius is half the label's height, 10 for a 20-pixel label, which rounds both ends
    // fully; the fill is the state colour at alpha 0.14.
    m_label->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,%4); border-radius: %5px; color: %6; }")
                               .arg(fill.red())
                               .arg(fill.green())
                               .arg(fill.blue())
                               .arg(fill.alphaF())
                               .arg(m_label->sizeHint().height() / 2)
                               .arg(text.name()));
    // A hidden label leaves only the symbol, since the layout skips hidden widgets.
    m_label->setVisible(l.showsLabel);
}

void DisplaySyncButton::click()
{
    // The store may drop this card while the alert runs; keep the display for the call.
    const DisplayPtr display = m_display;
    toggleSync(m_store, display);
}

void DisplaySyncButton::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    refresh();
}

void DisplaySyncButton::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void DisplaySyncButton::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void DisplaySyncButton::mouseReleaseEvent(QMouseEvent* event)
{
    // A left-button release counts as a click only while the pointer is still inside the button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

bool DisplaySyncButton::event(QEvent* event)
{
    // Palette and style changes can switch the scheme's colours, and focus changes decide whether
    // the title shows, so each re-reads the look before the base handling runs.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange || event->type() == QEvent::FocusIn
        || event->type() == QEvent::FocusOut)
        refresh();
    return QWidget::event(event);
}

void DisplaySyncButton::paintEvent(QPaintEvent*)
{
    // Nothing is painted here but the keyboard focus ring, a circle round the symbol inset by one
    // pixel.
    if (!ui::showsFocusRing(this))
        return;
    QPainter painter(this);
    ui::paintFocusRing(painter, QRectF(m_symbol->geometry()).adjusted(1, 1, -1, -1), m_symbol->height() / 2.0);
}

// ---- Sync ranges ------------------------------------------------------------------------------

QString syncOffsetLabel(double fraction)
{
    // Clamps to [0,1] before printing a whole percentage: 0.456 gives "46", 1.3 gives "100" and
    // -0.2 gives "0".
    return QString::number(std::clamp(fraction, 0.0, 1.0) * 100.0, 'f', 0);
}

SyncOffsetSettingView::SyncOffsetSettingView(DisplayPtr display, ClosedRange initialRange, double sliderHeight,
                                             double thumbSizeMultiplier, QWidget* parent)
    : QWidget(parent), m_display(display.get())
{
    setObjectName(QStringLiteral("SyncOffsetSettingView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    const auto heading = [this](const char* text) {
        auto* label = new QLabel(QCoreApplication::translate("SyncOffsetSettingView", text), this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignHCenter);
        return label;
    };
    // Each row is lower label, slider, upper label. The labels follow every range change, while
    // only the edited signal schedules a save; `row` is a member of this view, so its captured
    // reference lives as long as the connections.
    const auto makeRow = [&](Row& row) {
        auto* line = new QHBoxLayout;
        row.lower = new QLabel(this);
        row.upper = new QLabel(this);
        row.slider = new RangeSlider(initialRange, sliderHeight, thumbSizeMultiplier, this);
        for (QLabel* label : {row.lower, row.upper}) {
            label->setFixedWidth(24);
            label->setAlignment(Qt::AlignCenter);
        }
        line->addWidget(row.lower);
        line->addWidget(row.slider, 1);
        line->addWidget(row.upper);
        column->addLayout(line);
        showLabels(row);
        connect(row.slider, &RangeSlider::rangeChanged, this, [this, &row] { showLabels(row); });
        connect(row.slider, &RangeSlider::edited, this, &SyncOffsetSettingView::edited);
    };
    column->addWidget(heading("Brightness"));
    makeRow(m_brightness);
    column->addWidget(heading("Contrast"));
    makeRow(m_contrast);
    column->addWidget(heading("Volume"));
    makeRow(m_volume);
    column->addSpacing(12);
    // The note is built by the heading helper so it is translated and centred like the headings,
    // then set in a smaller font.
    auto* note = heading("These limits only apply when sync in enabled");
    QFont callout = note->font();
    callout.setPixelSize(12);
    note->setFont(callout);
    column->addWidget(note);
}

SyncOffsetSettingView::~SyncOffsetSettingView()
{
    // Flushes through saveIfPending; the delayed callback would find its guard null after
    // destruction and save nothing.
    saveIfPending();
}

const SyncOffsetSettingView::Row* SyncOffsetSettingView::row(ControlType control) const
{
    switch (control) {
    case ControlType::brightness:
        return &m_brightness;
    case ControlType::contrast:
        return &m_contrast;
    case ControlType::volume:
        return &m_volume;
    // Any other control gets null, and the accessors below then answer null or an empty string.
    default:
        return nullptr;
    }
}

RangeSlider* SyncOffsetSettingView::slider(ControlType control) const
{
    const Row* r = row(control);
    return r ? r->slider : nullptr;
}

QString SyncOffsetSettingView::lowerLabel(ControlType control) const
{
    const Row* r = row(control);
    return r ? r->lower->text() : QString();
}

QString SyncOffsetSettingView::upperLabel(ControlType control) const
{
    const Row* r = row(control);
    return r ? r->upper->text() : QString();
}

void SyncOffsetSettingView::showLabels(const Row& row)
{
    row.lower->setText(syncOffsetLabel(row.slider->range().lower));
    row.upper->setText(syncOffsetLabel(row.slider->range().upper));
}

void SyncOffsetSettingView::loadRanges()
{
    if (!m_display)
        return;
    // Without a stored record the sliders keep the range they hold, at first the initial range.
    const auto record = DisplayPreferencesStore::shared().preference(*m_display);
    if (!record)
        return;
    const auto load = [](const Row& row, std::optional<double> minimum, std::optional<double> maximum) {
        const auto [lower, upper] = syncRangeFractions(minimum, maximum);
        row.slider->setRange({lower, upper});
    };
    load(m_brightness, record->syncOffsetForBrightnessMin, record->syncOffsetForBrightnessMax);
    load(m_contrast, record->syncOffsetForContrastMin, record->syncOffsetForContrastMax);
    load(m_volume, record->syncOffsetForVolumeMin, record->syncOffsetForVolumeMax);
}

void SyncOffsetSettingView::saveRanges()
{
    // The timer is cancelled first, so a direct save also ends the delayed one and hasPendingSave
    // turns false; without a display or record nothing is stored.
    m_pendingSave.cancel();
    if (!m_display)
        return;
    auto record = DisplayPreferencesStore::shared().preference(*m_display);
    if (!record)
        return;
    record->syncOffsetForBrightnessMin = m_brightness.slider->range().lower;
    record->syncOffsetForBrightnessMax = m_brightness.slider->range().upper;
    record->syncOffsetForContrastMin = m_contrast.slider->range().lower;
    record->syncOffsetForContrastMax = m_contrast.slider->range().upper;
    record->syncOffsetForVolumeMin = m_volume.slider->range().lower;
    record->syncOffsetForVolumeMax = m_volume.slider->range().upper;
    // All six bounds go out in one save of the fetched record; its other fields are saved as they
    // were read.
    DisplayPreferencesStore::shared().save(*record);
}

void SyncOffsetSettingView::edited()
{
    // Each edit restarts the one-second timer, so a drag through many steps saves once, a second
    // after the last step.
    m_pendingSave.cancel();
    QPointer<SyncOffsetSettingView> self(this);
    m_pendingSave = platform::Clock::shared().after(sync_offsets::saveDelay, [self] {
        if (self)
            self->saveRanges();
    });
}

void SyncOffsetSettingView::saveIfPending()
{
    // Edits of the last second would otherwise be lost when the editor closes.
    if (m_pendingSave.isValid())
        saveRanges();
}

void SyncOffsetSettingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show and hide events come from the window system, such as a minimised window
    // being restored; only shows and hides the application itself causes reload or flush.
    if (!event->spontaneous())
        loadRanges();
}

void SyncOffsetSettingView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        saveIfPending();
}

#include "moc_SyncControls.cpp"
