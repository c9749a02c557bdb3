/*
 * One display's card in the popover: a header with the title and sync button, a column of slider
 * rows chosen by sliderRows, an expand chevron, a button row and a write notice. Store, display,
 * defaults, bridge and notification signals all go to queueRefresh, which merges each burst into
 * one refreshNow on the next event-loop turn while the card is visible. refreshNow reads fresh
 * CardFacts; renderRows then matches the row widgets, kept per row kind, to the new list, and
 * renderButtons does the same for the buttons. Slider writes go through binding to the display and
 * report their status to noteWrite, which shows or hides the notice. Menus and popovers are built
 * on demand from the current facts and the cached colour state.
 */
#include "panel/DisplayControl.h"

#include "core/DisplayStore.h"
#include "core/ColorProfileStore.h"
#include "core/HDRControl.h"
#include "core/ReferenceModeStore.h"
#include "core/SystemInfo.h"
#include "core/SmartTVControllers.h"
#include "ui/FlowLayout.h"
#include "panel/SmartPairingButtons.h"
#include "panel/SmartSetViews.h"
#include "panel/SteppedSlider.h"
#include "panel/SyncControls.h"
#include "platform/Defaults.h"
#include "platform/DisplayConfiguration.h"
#include "platform/DisplayFacts.h"
#include "platform/Notifications.h"
#include "ui/AnchoredPopover.h"
#include "ui/Animation.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/Menus.h"
#include "ui/PopoverLayout.h"
#include "ui/Scheme.h"
#include "ui/Transitions.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int shadow = ui::cardShadowRadius;
constexpr int inset = ui::popoverSectionInset;
// Also subtracted, with the spacing, from the content width to size the slider column.
constexpr int chevronSide = 24;
constexpr int controlsSpacing = 8;
// Each shadow ring widens this radius by its own offset so the rings stay concentric.
constexpr double cornerRadius = 10;

using ui::pixelFont;

} // namespace

// The expand chevron: points down while collapsed, up while expanded.
class DisplayControl::Chevron : public QAbstractButton {
public:
    explicit Chevron(QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("ExpandChevron"));
        setFixedSize(chevronSide, chevronSide);
        setCursor(Qt::PointingHandCursor);
        ui::makeKeyboardButton(this);
    }
    void setExpanded(bool expanded)
    {
        m_expanded = expanded;
        update();
    }

protected:
    // Rotated about the centre; collapsed it sits one pixel lower, expanded it is turned 180
    // degrees to point up.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (ui::showsFocusRing(this))
            ui::paintFocusRing(p, QRectF(rect()).adjusted(2, 2, -2, -2), chevronSide / 2.0);
        const QPixmap pixmap = ui::symbolPixmap(QStringLiteral("chevron.down.circle"), 14,
                                                ui::palette(ui::currentColorScheme()).text, devicePixelRatioF());
        p.translate(width() / 2.0, height() / 2.0 + (m_expanded ? 0 : 1));
        if (m_expanded)
            p.rotate(-180);
        // The 14-pixel symbol is drawn centred on the translated origin.
        p.drawPixmap(QRectF(-7, -7, 14, 14), pixmap, QRectF(pixmap.rect()));
    }

private:
    bool m_expanded = true;
};

// The entrance delay grows 0.04 per position, so position 3 gives 0.12. All signals are wired
// before connectDisplay and the first refreshNow, so no change between construction and the first
// render is lost.
DisplayControl::DisplayControl(DisplayPtr display, int position, DisplayStore& store, QWidget* parent)
    : QWidget(parent), m_display(std::move(display)), m_store(store), m_entranceDelay(position * 0.04)
{
    setObjectName(QStringLiteral("DisplayControl"));
    setAttribute(Qt::WA_TranslucentBackground);
    // As wide as every section of the popover, whatever the header holds (a long name, the sync label).
    setFixedWidth(ui::popoverSectionWidth() + 2 * shadow);

    auto* column = new QVBoxLayout(this);
    // The shadow ring lies outside the card's drawn rectangle, so the content is inset by both the
    // shadow and the section inset.
    column->setContentsMargins(shadow + inset, shadow + inset, shadow + inset, shadow + inset);
    column->setSpacing(12);
    // The height follows the rows; the width stays the popover's.
    column->setSizeConstraint(QLayout::SetNoConstraint);

    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    m_title = new ui::ElidedLabel(this);
    m_title->setObjectName(QStringLiteral("CardTitle"));
    // A name up to half the card shows whole; the sync label beside it gives up room first.
    m_title->setKeptWidth(ui::popoverContentWidth() / 2);
    m_title->setFont(pixelFont(font(), 13, QFont::Bold));
    header->addWidget(m_title);
    m_syncButton = new DisplaySyncButton(m_store, m_display, this);
    header->addWidget(m_syncButton);
    header->addStretch(1);
    column->addLayout(header);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(controlsSpacing);
    controls->setAlignment(Qt::AlignTop);
    m_sliderColumn = new QVBoxLayout;
    m_sliderColumn->setSpacing(12);
    controls->addLayout(m_sliderColumn, 1);
    m_chevron = new Chevron(this);
    connect(m_chevron, &QAbstractButton::clicked, this, &DisplayControl::toggleExpanded);
    controls->addWidget(m_chevron, 0, Qt::AlignTop);
    // Tab reaches the chevron beside the first slider, where it stands, not after the last button.
    ui::setTabInReadingOrder(controls);
    column->addLayout(controls);

    // Said when the display did not take a slider's value, which then goes back.
    m_writeNotice = new QLabel(this);
    m_writeNotice->setObjectName(QStringLiteral("WriteNotice"));
    m_writeNotice->setTextFormat(Qt::PlainText);
    m_writeNotice->setWordWrap(true);
    m_writeNotice->setFont(pixelFont(font(), 11, QFont::Normal));
    m_writeNotice->hide();
    column->addWidget(m_writeNotice);

    // Both the before-change and after-change signals queue; the queued flag merges them into one
    // render.
    connect(&m_store, &DisplayStore::objectWillChange, this, &DisplayControl::queueRefresh);
    connect(&m_store, &DisplayStore::onChange, this, &DisplayControl::queueRefresh);
    connect(&m_store, &DisplayStore::connectedDisplaysChanged, this, &DisplayControl::queueRefresh);
    // A control mode change made anywhere (this card, the chooser window, the tool) tells what the new path took.
    connect(&m_store, &DisplayStore::controlModeLevelSettled, this, [this](uint32_t id, ControlType control, ControlWriteStatus status) {
        // The signal is store-wide, so only settlements for this card's display id are noted.
        if (m_display && m_display->id() == id)
            noteWrite(control, status);
    });
    connect(&platform::DefaultsDomain::standard(), &platform::DefaultsDomain::changed, this, &DisplayControl::queueRefresh);
    m_bridge = new DisplayControlsViewBridge(m_display, m_store, this);
    connect(m_bridge, &DisplayControlsViewBridge::changed, this, &DisplayControl::queueRefresh);
    // A notice about this display, or about no display in particular, refreshes the presets and profiles.
    for (const QString& name : {DisplayColorProfileDidChange, DisplayReferenceModeDidChange})
        platform::NotificationCenter::shared().observe(name, this, [this](const QVariant& object) {
            // An invalid or null object is a notice about no display in particular and applies to
            // every card.
            if (!object.isValid() || object.isNull() || object.value<DisplayPtr>() == m_display) {
                refreshColorState();
                queueRefresh();
            }
        });
    // Recorded now so the first refreshNow does not reload resolutions for a configuration change
    // made before the card existed.
    m_seenConfigurationFlag = m_store.didChangeDisplayConfiguration();
    connectDisplay();
    refreshNow();
}

// Both pointers are guarded, so popovers already closed and gone are skipped.
DisplayControl::~DisplayControl()
{
    // An open popover saves what it holds before the card goes.
    if (m_syncOffsetPopover)
        delete m_syncOffsetPopover.data();
    if (m_remotePopover)
        delete m_remotePopover.data();
}

void DisplayControl::setDisplay(DisplayPtr display)
{
    // Same display: nothing to rewire.
    if (display == m_display)
        return;
    m_display = std::move(display);
    m_syncButton->setDisplay(m_display);
    m_bridge->setDisplay(m_display);
    for (const auto& pairing : std::as_const(m_pairingButtons))
        if (pairing)
            pairing->setDisplay(m_display);
    connectDisplay();
    // Sliders can sit directly in the row or inside a row container such as the ultra-bright line;
    // each is told to re-read its value from the new display.
    for (const RowWidget& entry : std::as_const(m_rowWidgets))
        if (auto* neo = qobject_cast<NeoSlider*>(entry.widget.data()))
            neo->externalValueChanged();
        else if (entry.widget)
            for (NeoSlider* inner : entry.widget->findChildren<NeoSlider*>())
                inner->externalValueChanged();
    // A hidden card renders from showEvent instead.
    if (isVisible()) // else when it comes on screen
        refreshNow();
}

void DisplayControl::connectDisplay()
{
    // Connections to the previous display are dropped first, otherwise its changes would keep
    // refreshing this card.
    for (const auto& c : std::as_const(m_displayConnections))
        disconnect(c);
    m_displayConnections.clear();
    if (!m_display)
        return;
    Display* d = m_display.get();
    m_displayConnections << connect(d, &Display::willChange, this, &DisplayControl::queueRefresh)
                         << connect(d, &Display::controllersChanged, this, &DisplayControl::queueRefresh);
    // Each value signal first tells the matching slider, if that row exists, to take the outside
    // value, then queues a render.
    const auto follow = [this, d](void (Display::*signal)(), SliderRowKind kind) {
        m_displayConnections << connect(d, signal, this, [this, kind] {
            if (NeoSlider* s = slider(kind))
                s->externalValueChanged();
            queueRefresh();
        });
    };
    follow(&Display::brightnessChanged, SliderRowKind::brightness);
    follow(&Display::contrastChanged, SliderRowKind::contrast);
    follow(&Display::volumeChanged, SliderRowKind::volume);
    follow(&Display::xdrBrightnessChanged, SliderRowKind::ultraBright);
}

void DisplayControl::toggleExpanded()
{
    m_expanded = !m_expanded;
    m_chevron->setExpanded(m_expanded);
    // Immediate rather than queued, so the rows change in the same turn as the click.
    refreshNow();
}

CardFacts DisplayControl::facts() const
{
    // No display gives default facts.
    if (!m_display)
        return {};
    return readCardFacts(*m_display, m_store, m_supportsResolutionChanges, m_expanded);
}

QString DisplayControl::title() const
{
    return m_title->text();
}

QWidget* DisplayControl::rowWidget(SliderRowKind kind) const
{
    const auto it = m_rowWidgets.constFind(int(kind));
    // Widgets are held through guarded pointers, so a deleted row yields null, just like an absent
    // one.
    return it == m_rowWidgets.cend() ? nullptr : it->widget.data();
}

NeoSlider* DisplayControl::slider(SliderRowKind kind) const
{
    QWidget* w = rowWidget(kind);
    if (!w)
        return nullptr;
    if (auto* neo = qobject_cast<NeoSlider*>(w))
        return neo;
    // For container rows, the first slider nested inside.
    return w->findChild<NeoSlider*>();
}

SteppedSlider* DisplayControl::stepper(SliderRowKind kind) const
{
    // Null for value-slider rows, since they are not steppers.
    return qobject_cast<SteppedSlider*>(rowWidget(kind));
}

CardButton* DisplayControl::button(DisplayControlButtonType type) const
{
    return m_buttons.value(int(type)).data();
}

SmartPairingButton* DisplayControl::pairingButton(DisplayControlButtonType type) const
{
    return m_pairingButtons.value(int(type)).data();
}

void DisplayControl::queueRefresh()
{
    // A card off screen (its panel closed) renders when it comes on screen, not for every change meanwhile.
    if (m_refreshQueued || !isVisible())
        return;
    m_refreshQueued = true;
    // Published values announce themselves before they change: render on the next turn, once per burst.
    QTimer::singleShot(0, this, [this] {
        if (m_refreshQueued && isVisible())
            refreshNow();
        // Cleared even when hidden, so a later change can queue again.
        m_refreshQueued = false;
    });
}

void DisplayControl::loadResolutions()
{
    // Without a display the list is emptied.
    m_supportedResolutions = m_display ? resolutionItems(m_display->id()) : std::vector<DisplayResolutionItem>();
}

void DisplayControl::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Window-system shows, such as a restored window, are skipped; only the card's own show
    // reloads.
    if (event->spontaneous() || !m_display)
        return;
    // Each time the card comes on screen: whether the display has modes at all, and its list.
    m_supportsResolutionChanges = platform::displayconfig::modeCount(m_display->id()).value_or(0) >= 1;
    if (m_supportsResolutionChanges)
        loadResolutions();
    else
        m_supportedResolutions.clear();
    refreshColorState();
    refreshNow();
}

void DisplayControl::refreshNow()
{
    // Cleared first, so a timer already queued does not render a second time.
    m_refreshQueued = false;
    if (!m_display)
        return;
    // The store's flag changes with each configuration change; a mismatch reloads the resolutions
    // and colour state once.
    if (m_store.didChangeDisplayConfiguration() != m_seenConfigurationFlag) {
        m_seenConfigurationFlag = m_store.didChangeDisplayConfiguration();
        if (m_supportsResolutionChanges)
            loadResolutions();
        refreshColorState();
    }
    // Advice about the old mode (Software Control, say) is done with once the user followed it.
    if (!m_writeNotice->isHidden() && m_display->effectiveControlMode() != m_noticeMode)
        hideWriteNotice();
    const CardFacts f = facts();
    m_title->setText(cardTitle(f));
    m_syncButton->refresh();
    m_chevron->setExpanded(m_expanded);
    renderRows(f);
}

int DisplayControl::sliderColumnWidth() const
{
    // The button row and the slider rows share this width.
    return ui::popoverContentWidth() - chevronSide - controlsSpacing;
}

IntBinding DisplayControl::binding(SliderRowKind kind)
{
    // Read through the card, so a display object replaced by a refresh is the one written.
    const auto get = [this, kind]() -> int {
        if (!m_display)
            return 0;
        switch (kind) {
        case SliderRowKind::contrast:
            return m_display->contrast();
        case SliderRowKind::volume:
            return m_display->volume();
        case SliderRowKind::ultraBright:
            return m_display->xdrBrightness();
        default:
            return m_display->brightness();
        }
    };
    const auto set = [this, kind](int value) {
        // A local copy keeps the display alive even if the write replaces m_display.
        const DisplayPtr display = m_display; // the write may replace it
        if (!display)
            return;
        // Ultra bright is written directly and reports no status.
        if (kind == SliderRowKind::ultraBright) {
            display->setXdrBrightness(value);
            return;
        }
        const ControlType control = kind == SliderRowKind::contrast ? ControlType::contrast
            : kind == SliderRowKind::volume                          ? ControlType::volume
                                                                     : ControlType::brightness;
        WriteOutcomePtr queued;
        // The immediate status is noted at once; a queued write is noted again when it settles.
        const ControlWriteStatus status = display->changeControl(control, value, &queued);
        noteWrite(control, status);
        if (queued)
            queued->onSettled([self = QPointer<DisplayControl>(this), control](ControlWriteStatus settled) {
                if (self)
                    self->noteWrite(control, settled);
            });
    };
    return {get, set};
}

void DisplayControl::noteWrite(ControlType control, ControlWriteStatus status)
{
    // Queued means no outcome yet, so the notice is left as it is.
    if (status == ControlWriteStatus::queued || !m_display)
        return;
    const std::optional<QString> notice = writeRefusalNotice(cardTitle(facts()), control, status,
                                                             m_display->effectiveControlMode(), m_display->ddcNeverAnswered);
    // A refusal with no notice, such as unsupported or declined, leaves any current notice in
    // place.
    if (notice)
        showWriteNotice(*notice);
    else if (!isRefusal(status))
        hideWriteNotice(); // the display takes values again
}

void DisplayControl::showWriteNotice(const QString& notice)
{
    // refreshNow compares against this to drop advice once the mode changes.
    m_noticeMode = m_display->effectiveControlMode();
    // Repeating the same notice while it shows does not scroll to it again.
    const bool fresh = m_writeNotice->isHidden() || m_writeNotice->text() != notice;
    m_writeNotice->setText(notice);
    m_writeNotice->show();
    updateGeometry();
    if (fresh)
        revealWriteNotice();
}

void DisplayControl::hideWriteNotice()
{
    if (m_writeNotice->isHidden())
        return;
    m_writeNotice->hide();
    // The card shrinks; the layout asks for new geometry.
    updateGeometry();
}

void DisplayControl::revealWriteNotice()
{
    // One reveal per turn, however many writes report.
    if (m_revealQueued)
        return;
    m_revealQueued = true;
    // After the write's own turn: the card, the panel's content and its scroll range grow first.
    QTimer::singleShot(0, this, [this] {
        m_revealQueued = false;
        if (m_writeNotice->isHidden())
            return;
        QScrollArea* area = nullptr;
        for (QWidget* w = parentWidget(); w && !area; w = w->parentWidget())
            area = qobject_cast<QScrollArea*>(w);
        if (!area || !area->widget())
            return;
        // Layouts settle through posted requests, each possibly posting its parent's.
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The margin keeps the card's inset and shadow in view below the notice.
        area->ensureWidgetVisible(m_writeNotice, 0, inset + shadow);
    });
}

QString DisplayControl::writeNotice() const
{
    return m_writeNotice->isHidden() ? QString() : m_writeNotice->text();
}

QWidget* DisplayControl::makeRow(const SliderRow& row)
{
    // A new button row replaces the old one; the old buttons were its children, so the map is
    // cleared to be filled again by renderButtons.
    if (row.kind == SliderRowKind::buttonRow) {
        auto* buttons = new QWidget(this);
        buttons->setObjectName(QStringLiteral("CardButtonRow"));
        m_buttonFlow = new ui::FlowLayout(buttons, 4);
        m_buttonRow = buttons;
        m_buttons.clear();
        return buttons;
    }
    if (row.stepper) {
        // sliderRows sets keys on every stepper, so the dereference is always on a filled value.
        const SmartKeys keys = *row.keys;
        return new SteppedSlider(row.symbol, [this, keys] { sendSmartKey(keys, false); },
                                 [this, keys] { sendSmartKey(keys, true); }, this);
    }
    // A bold "Ultra" and a plain "Bright" label sit beside the slider inside one container widget.
    if (row.kind == SliderRowKind::ultraBright) {
        auto* line = new QWidget(this);
        line->setObjectName(QStringLiteral("UltraBrightRow"));
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label = new QHBoxLayout;
        label->setSpacing(0);
        auto* ultra = new QLabel(QCoreApplication::translate("DisplayControl", "Ultra"), line);
        ultra->setFont(pixelFont(font(), 12, QFont::Bold));
        auto* bright = new QLabel(QCoreApplication::translate("DisplayControl", "Bright"), line);
        bright->setFont(pixelFont(font(), 12, QFont::Normal));
        label->addWidget(ultra);
        label->addWidget(bright);
        layout->addLayout(label);
        layout->addWidget(new UltraBrightSlider(binding(row.kind), row.symbol, line), 1);
        return line;
    }
    // Every other row is a plain value slider carrying the row's debounce rule.
    return new NeoSlider(binding(row.kind), row.symbol, true, row.debouncesExternalUpdates, this);
}

// Row widgets are keyed by row kind, and sliderRows yields at most one row of each kind. Existing
// widgets are kept across renders so a slider mid-drag survives a refresh.
void DisplayControl::renderRows(const CardFacts& f)
{
    const QList<SliderRow> rows = sliderRows(f);
    const bool animate = isVisible();
    QSet<int> kept;
    for (const SliderRow& row : rows)
        kept.insert(int(row.kind));
    for (auto it = m_rowWidgets.begin(); it != m_rowWidgets.end();) {
        const SliderRow& old = it->row;
        const auto match = std::find_if(rows.begin(), rows.end(), [&](const SliderRow& r) { return r.kind == old.kind; });
        // A row changes its widget only when it turns between slider and stepper.
        const bool sameWidget = match != rows.end() && match->stepper == old.stepper && match->keys == old.keys;
        // An entry whose widget was deleted falls through and is erased, to be rebuilt below.
        if (sameWidget && it->widget) {
            ++it;
            continue;
        }
        if (QWidget* w = it->widget) {
            m_sliderColumn->removeWidget(w);
            // Only rows that disappear get the outgoing animation; a row changing type, or any row
            // on a hidden card, is deleted at once.
            if (animate && match == rows.end())
                ui::removeWithTransition(w, old.kind == SliderRowKind::ultraBright ? ui::moveInFromTop(0.1)
                                                                                    : ui::moveInFromBottom(0.1));
            else
                delete w;
        }
        it = m_rowWidgets.erase(it);
    }

    // Rows are moved only when their index differs, so unchanged orders leave the layout
    // untouched.
    int index = 0;
    for (const SliderRow& row : rows) {
        RowWidget& entry = m_rowWidgets[int(row.kind)];
        bool inserted = false;
        if (!entry.widget) {
            entry.widget = makeRow(row);
            inserted = true;
        }
        entry.row = row;
        // Symbol and debounce can change without a rebuild, for example brightness crossing 50.
        if (auto* neo = qobject_cast<NeoSlider*>(entry.widget.data())) {
            neo->setImage(row.symbol);
            neo->model().setDebouncesExternalUpdates(row.debouncesExternalUpdates);
        }
        if (m_sliderColumn->indexOf(entry.widget) != index) {
            m_sliderColumn->removeWidget(entry.widget);
            m_sliderColumn->insertWidget(index, entry.widget);
        }
        entry.widget->show();
        // Brightness and steppers appear without animation; volume follows at 0.2, other rows at
        // 0.1.
        if (inserted && animate && row.kind != SliderRowKind::brightness && !row.stepper) {
            const double delay = row.kind == SliderRowKind::volume ? 0.2 : 0.1;
            ui::playInsertion(entry.widget, row.kind == SliderRowKind::ultraBright ? ui::moveInFromTop(delay)
                                                                                   : ui::moveInFromBottom(delay));
        }
        ++index;
    }
    m_rows = rows;
    // A collapsed card has no button row, so the entries are forgotten.
    if (m_rowWidgets.contains(int(SliderRowKind::buttonRow)))
        renderButtons(f);
    else
        m_buttonEntries.clear();
}

void DisplayControl::renderButtons(const CardFacts& f)
{
    if (!m_buttonRow || !m_buttonFlow)
        return;
    // The HDR button is shown as on only when the display supports HDR and the HDR control reports
    // it active.
    const bool hdrOn = f.isHDRSupported && m_display
        && HDRControl::shared().hdrState(m_display->id()) == HDRState::hdr;
    const QList<CardButtonEntry> entries = cardButtonEntries(f, hdrOn);
    QSet<int> present;
    // Only the layout's items go: the buttons themselves are kept and placed again below.
    while (QLayoutItem* item = m_buttonFlow->takeAt(0))
        delete item;
    QSet<int> pairingPresent;
    // Pairing buttons are kept in their own map, apart from the ordinary buttons.
    for (const CardButtonEntry& entry : entries) {
        if (entry.kind == CardButtonKind::pairing) {
            pairingPresent.insert(int(entry.type));
            QPointer<SmartPairingButton>& pairing = m_pairingButtons[int(entry.type)];
            // Created once per type; later renders only refresh it and place it again.
            if (!pairing) {
                const SmartMake make = entry.type == DisplayControlButtonType::samsungSmartControl ? SmartMake::samsung
                                                                                                    : SmartMake::lg;
                pairing = new SmartPairingButton(make, m_display, m_buttonRow);
            }
            pairing->refresh();
            m_buttonFlow->addWidget(pairing);
            pairing->show();
            continue;
        }
        present.insert(int(entry.type));
        QPointer<CardButton>& button = m_buttons[int(entry.type)];
        // Each button is connected only when it is created, so a kept button never gets a second
        // connection.
        if (!button) {
            button = new CardButton(entry, m_buttonRow);
            button->setObjectName(QStringLiteral("CardButton-%1").arg(int(entry.type)));
            const DisplayControlButtonType type = entry.type;
            if (type == DisplayControlButtonType::syncOffset)
                connect(button, &QAbstractButton::clicked, this,
                        [this] { setSyncOffsetPopoverPresented(!isSyncOffsetPopoverPresented()); });
            else if (type == DisplayControlButtonType::samsungRemote || type == DisplayControlButtonType::lgRemote)
                connect(button, &QAbstractButton::clicked, this,
                        [this, type] { setRemotePopoverPresented(type, !isRemotePopoverPresented(type)); });
            else if (type == DisplayControlButtonType::hdr)
                connect(button, &QAbstractButton::clicked, m_bridge, &DisplayControlsViewBridge::toggleHDR);
            else if (type == DisplayControlButtonType::power)
                connect(button, &QAbstractButton::clicked, m_bridge, &DisplayControlsViewBridge::powerOff);
            else if (entry.kind == CardButtonKind::menu)
                connect(button, &QAbstractButton::clicked, this, [this, type] { openMenu(type); });
        }
        button->setEntry(entry);
        m_buttonFlow->addWidget(button);
        button->show();
    }
    // Buttons no longer listed, or already deleted, are removed; a popover anchored on a removed
    // button is closed first.
    for (auto it = m_buttons.begin(); it != m_buttons.end();) {
        if (present.contains(it.key()) && it.value()) {
            ++it;
            continue;
        }
        if (it.key() == int(DisplayControlButtonType::syncOffset) && m_syncOffsetPopover)
            m_syncOffsetPopover->close();
        if (it.key() == int(m_remotePopoverType) && m_remotePopover)
            m_remotePopover->close();
        delete it.value().data();
        it = m_buttons.erase(it);
    }
    for (auto it = m_pairingButtons.begin(); it != m_pairingButtons.end();) {
        if (pairingPresent.contains(it.key()) && it.value()) {
            ++it;
            continue;
        }
        delete it.value().data();
        it = m_pairingButtons.erase(it);
    }
    m_buttonEntries = entries;
    // The flow's height at the column width fixes the row's size, so the card grows or shrinks
    // with the number of button lines.
    const int height = m_buttonFlow->heightForWidth(sliderColumnWidth());
    m_buttonRow->setFixedSize(sliderColumnWidth(), std::max(height, 0));
    // The row keeps its size when only the order or the set of buttons changed: place them again.
    m_buttonFlow->invalidate();
    m_buttonFlow->setGeometry(m_buttonRow->rect());
}

void DisplayControl::setSyncOffsetPopoverPresented(bool presented)
{
    if (presented == isSyncOffsetPopoverPresented())
        return;
    // The two states differ here, so a popover is open and can be closed.
    if (!presented) {
        m_syncOffsetPopover->close();
        return;
    }
    CardButton* anchor = button(DisplayControlButtonType::syncOffset);
    if (!anchor || !m_display)
        return;
    // The popover owns the new setting view and is kept only through a guarded pointer.
    auto* popover = new ui::AnchoredPopover(anchor, new SyncOffsetSettingView(m_display));
    popover->setObjectName(QStringLiteral("SyncOffsetPopover"));
    m_syncOffsetPopover = popover;
    popover->present();
}

bool DisplayControl::isRemotePopoverPresented(DisplayControlButtonType type) const
{
    return m_remotePopover && m_remotePopoverType == type;
}

void DisplayControl::setRemotePopoverPresented(DisplayControlButtonType type, bool presented)
{
    if (presented == isRemotePopoverPresented(type))
        return;
    // Only one remote popover is kept, so opening the LG remote closes a Samsung one.
    if (m_remotePopover)
        m_remotePopover->close();
    if (!presented)
        return;
    CardButton* anchor = button(type);
    if (!anchor || !m_display)
        return;
    const auto& opener = type == DisplayControlButtonType::samsungRemote ? smartSetViewOpeners().samsungRemote
                                                                         : smartSetViewOpeners().lgRemote;
    // A missing opener or a null view leaves no popover open.
    QWidget* content = opener ? opener(m_display) : nullptr;
    if (!content)
        return;
    auto* popover = new ui::AnchoredPopover(anchor, content);
    popover->setObjectName(QStringLiteral("RemotePopover"));
    m_remotePopover = popover;
    m_remotePopoverType = type;
    popover->present();
}

SyncOffsetSettingView* DisplayControl::syncOffsetView() const
{
    // Null while no offset popover is open.
    return m_syncOffsetPopover ? m_syncOffsetPopover->findChild<SyncOffsetSettingView*>() : nullptr;
}

// Up sends the increase key and down the decrease key; without a matching controller nothing is
// sent.
void DisplayControl::sendSmartKey(SmartKeys keys, bool up)
{
    if (!m_display)
        return;
    switch (keys) {
    case SmartKeys::samsungBrightness:
    case SmartKeys::samsungContrast:
    case SmartKeys::samsungVolume: {
        const auto controller = m_display->samsungController();
        if (!controller)
            return;
        if (keys == SmartKeys::samsungBrightness)
            controller->sendKey(up ? SamsungRemoteKey::KEY_BRIGHTNESSUP : SamsungRemoteKey::KEY_BRIGHTNESSDOWN);
        else if (keys == SmartKeys::samsungContrast)
            controller->sendKey(up ? SamsungRemoteKey::KEY_CONTRASTUP : SamsungRemoteKey::KEY_CONTRASTDOWN);
        else
            controller->sendKey(up ? SamsungRemoteKey::KEY_VOLUP : SamsungRemoteKey::KEY_VOLDOWN);
        return;
    }
    case SmartKeys::lgVolume:
        if (const auto controller = m_display->lgController())
            controller->sendKey(up ? LGRemoteKey::volumeUp : LGRemoteKey::volumeDown);
        return;
    }
}

QSize DisplayControl::sizeHint() const
{
    return QWidget::sizeHint();
}

// The outer rings are drawn first. Their alpha shares are weighted so the ring contributions add
// up to the full shadow alpha; with a radius of 4 the shares run from 1/10 at the outermost ring
// to 4/10 at the innermost. Each ring is offset 2 down.
void DisplayControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(shadow, shadow, -shadow, -shadow);
    // Black at 16 %, 4 points soft, 2 points down: a few widening outlines, faintest outside.
    const QColor& shadowColor = ui::cardShadowColor();
    for (int i = shadow; i >= 1; --i) {
        QColor c = shadowColor;
        c.setAlphaF(shadowColor.alphaF() * float(shadow - i + 1) / float(shadow * (shadow + 1) / 2));
        QPainterPath path;
        path.addRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), cornerRadius + i, cornerRadius + i);
        painter.fillPath(path, c);
    }
    const ui::Palette colors = ui::palette(ui::currentColorScheme());
    QPainterPath path;
    path.addRoundedRect(card, cornerRadius, cornerRadius);
    painter.fillPath(path, colors.cardBackground);
    // The outline is the text colour at 20 % opacity, half a pixel wide.
    QColor outline = colors.text;
    outline.setAlphaF(0.2f);
    painter.setPen(QPen(outline, 0.5));
    painter.drawPath(path);
}

void DisplayControl::refreshColorState()
{
    if (!m_display)
        return;
    m_referenceModes = ReferenceModeStore::shared().referenceModes(*m_display);
    // Reference modes take precedence: when the display has any, the profile selection and current
    // profile are cleared.
    if (!m_referenceModes.empty()) {
        const auto current = ReferenceModeStore::shared().currentReferenceMode(*m_display);
        m_currentReferenceMode = current ? std::optional(SavedDisplayReferenceMode::from(*current)) : std::nullopt;
        m_colorProfileSelection = DisplayColorProfileSelection::empty();
        m_currentColorProfile.reset();
        return;
    }
    // No reference modes: the profile selection is built from the installed profiles and the
    // display's current one.
    m_currentReferenceMode.reset();
    const ColorProfileStore& profiles = ColorProfileStore::shared();
    const auto installed = profiles.installedDisplayProfiles();
    m_currentColorProfile = profiles.currentProfile(*m_display);
    m_colorProfileSelection = profiles.displayProfileSelection(*m_display, m_currentColorProfile, installed);
}

MoreMenuFacts DisplayControl::moreMenuFacts() const
{
    MoreMenuFacts facts;
    if (!m_display)
        return facts;
    // A fresh preference record each time; the colour fields come from the state cached by
    // refreshColorState.
    facts.preference = DisplayPreferencesStore::shared().preference(*m_display);
    facts.supportsVolumeControl = m_display->supportsVolumeControl();
    facts.hasSamsungController = bool(m_display->samsungController());
    facts.hasLGController = bool(m_display->lgController());
    facts.referenceModes = m_referenceModes;
    facts.currentReferenceMode = m_currentReferenceMode;
    facts.pendingReferenceMode = m_bridge->pendingReferenceMode();
    facts.colorProfileSelection = m_colorProfileSelection;
    facts.currentColorProfile = m_currentColorProfile;
    return facts;
}

CardMenu DisplayControl::menuFor(DisplayControlButtonType type)
{
    if (!m_display)
        return {};
    using T = DisplayControlButtonType;
    const auto record = DisplayPreferencesStore::shared().preference(*m_display);
    switch (type) {
    case T::controlMode:
        // Without a record the menu gets no current mode to mark.
        return controlModeMenu(record ? std::optional(record->preferredControlMode) : std::nullopt,
                               ::machineHardwareName(), *m_bridge);
    case T::inputSelection:
        return inputSourceMenu(platform::displays::vendorNumber(m_display->id()), *m_bridge);
    case T::resolution:
        return resolutionMenu(m_supportedResolutions, *m_bridge);
    case T::more:
        return moreMenu(moreMenuFacts(), *m_bridge);
    case T::samsungInputSources:
        return samsungInputSourceMenu(*m_bridge);
    case T::lgInputSources: {
        // The list the set reported last; the refresh row asks for it again.
        const auto* lg = dynamic_cast<const smarttv::LGSmartController*>(m_display->lgController().get());
        // A controller of another class gives an empty list.
        return lgInputSourceMenu(lg ? lg->inputSources() : std::vector<smarttv::LGSmartInputSource>(), *m_bridge);
    }
    case T::samsungVisualControlSelection:
        // An unstored flag stays unknown rather than off.
        return smartControlSettingsMenu(record ? record->samsungSmartRealVisualControlEnabled : std::nullopt, *m_bridge);
    default:
        return {};
    }
}

void DisplayControl::openMenu(DisplayControlButtonType type)
{
    CardButton* anchor = button(type);
    if (!anchor)
        return;
    // One menu is made per card and rebuilt on every open.
    if (!m_menu) {
        m_menu = new QMenu(this);
        m_menu->setObjectName(QStringLiteral("CardMenu"));
        ui::opensAtChosen(m_menu);
    }
    // Chosen rows light up in the accent; the menu follows the scheme while open.
    ui::followScheme(m_menu);
    renderCardMenu(m_menu, menuFor(type));
    // An empty menu is not shown.
    if (m_menu->isEmpty())
        return;
    // Opens 2 pixels below the anchor button.
    m_menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height() + 2)));
}

#include "moc_DisplayControl.cpp"
