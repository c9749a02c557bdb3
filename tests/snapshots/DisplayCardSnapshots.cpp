/*
 * Builds snapshot views of display cards over the shared DisplayStore: each position's card, three
 * cards in different sync states, the sync-offset editor, each card menu open under its button,
 * and the card of a monitor whose brightness write failed. backdrop wraps any content in a padded
 * window in the scheme's palette and takes it over by reparenting, so freeing the window frees the
 * content. Builders return the widget to capture with a holder from snapshots::keep; the sync
 * snapshot's holder also ends the sync it started.
 */
#include "platform/GuiApplication.h"

#include "Snapshots.h"

#include "core/DisplayStore.h"
#include "panel/DisplayControl.h"
#include "panel/SyncControls.h"
#include "ui/Scheme.h"

#include <QCoreApplication>

#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace {

// A window in the popover's colours holding one view.
std::unique_ptr<QWidget> backdrop(QWidget* content)
{
    auto window = std::make_unique<QWidget>();
    window->setPalette(ui::qtPalette(ui::currentColorScheme()));
    window->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(12, 12, 12, 12);
    // Reparenting gives the window ownership, so the unique_ptr returned here frees the content
    // too.
    content->setParent(window.get());
    column->addWidget(content);
    window->adjustSize();
    return window;
}

// The card of the display at `position` in the store's list, expanded.
snapshots::Snapshot displayCard(int position)
{
    DisplayStore& store = DisplayStore::shared();
    QWidget* content = nullptr;
    // Positions past the end show a label instead: with three displays, display-card-4 reads "No
    // display at position 4".
    if (position < store.connectedDisplays().size()) {
        content = new DisplayControl(store.connectedDisplays()[position], position, store);
    } else {
        auto* label = new QLabel(QStringLiteral("No display at position %1").arg(position + 1));
        label->setTextFormat(Qt::PlainText);
        content = label;
    }
    auto window = backdrop(content);
    window->show();
    window->adjustSize();
    QWidget* view = window.get();
    return {view, snapshots::keep(std::move(window))};
}

// Three cards side by side: the sync host, a client naming it, and a display outside sync.
snapshots::Snapshot syncStateCards()
{
    DisplayStore& store = DisplayStore::shared();
    const QList<DisplayPtr> displays = store.connectedDisplays();
    // Fewer than two displays leave no client to show, so the first display's card stands in.
    if (displays.size() < 2)
        return displayCard(0);
    const DisplayPtr host = displays[0];
    // Starts sync with the first display as host; the holder's destructor makes the same call to
    // end it.
    store.syncDisplays(host);
    // A display outside sync, as every display is while no host is chosen.
    class OutsideSync : public Display {
    public:
        using Display::Display;
        // Reports no sync whatever host the store has, so the third card shows a display outside
        // sync.
        DisplaySyncState syncState() const override { return DisplaySyncState::none; }
    };
    auto outside = std::make_shared<OutsideSync>(90, QStringLiteral("Projector"), DisplayType::software,
                                                 QStringLiteral("Apple M2"), 50, 50, 20);
    struct Cards {
        std::unique_ptr<QWidget> window;
        DisplayPtr outside;
        DisplayPtr host;
        ~Cards()
        {
            // The cards go before sync ends, so none of them sees the change.
            window.reset();
            // Sync ends with the snapshot.
            if (DisplayStore::shared().syncedDisplay() == host)
                DisplayStore::shared().syncDisplays(host);
        }
    };
    auto cards = std::make_unique<Cards>();
    cards->outside = outside;
    cards->host = host;
    cards->window = std::make_unique<QWidget>();
    cards->window->setPalette(ui::qtPalette(ui::currentColorScheme()));
    cards->window->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(cards->window.get());
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);
    // Positions 0, 1 and 2 match the order of the cards in the row.
    row->addWidget(new DisplayControl(host, 0, store), 0, Qt::AlignTop);
    row->addWidget(new DisplayControl(displays[1], 1, store), 0, Qt::AlignTop);
    row->addWidget(new DisplayControl(outside, 2, store), 0, Qt::AlignTop);
    cards->window->show();
    cards->window->adjustSize();
    QWidget* view = cards->window.get();
    return {view, snapshots::keep(std::move(cards))};
}

// The sync-range editor of the second display, with a range of each kind.
snapshots::Snapshot syncOffsets()
{
    DisplayStore& store = DisplayStore::shared();
    const DisplayPtr display = store.connectedDisplays().value(1, store.connectedDisplays().value(0));
    auto* view = new SyncOffsetSettingView(display);
    auto window = backdrop(view);
    window->show();
    // Ranges are fractions of the full scale: brightness 0.2–0.8 sits in the middle, volume 0–0.35
    // starts at the bottom.
    view->slider(ControlType::brightness)->setRange({0.2, 0.8});
    view->slider(ControlType::volume)->setRange({0.0, 0.35});
    QWidget* shown = window.get();
    return {shown, snapshots::keep(std::move(window))};
}

// A menu of the second display's card, open under its button.
snapshots::Snapshot cardMenu(DisplayControlButtonType type)
{
    DisplayStore& store = DisplayStore::shared();
    const DisplayPtr display = store.connectedDisplays().value(1, store.connectedDisplays().value(0));
    auto* card = new DisplayControl(display, 1, store);
    auto window = backdrop(card);
    window->show();
    // Lets the shown window's pending events run before the card opens its menu.
    QCoreApplication::processEvents();
    card->openMenu(type);
    QWidget* menu = card->openedMenu();
    if (!menu)
        return {};
    // The menu is what gets captured; the holder keeps the card's window alive behind it.
    return {menu, snapshots::keep(std::move(window))};
}

} // namespace

LUMIVO_SNAPSHOT("card-menu-control-mode", [] { return cardMenu(DisplayControlButtonType::controlMode); });
LUMIVO_SNAPSHOT("card-menu-input-source", [] { return cardMenu(DisplayControlButtonType::inputSelection); });
LUMIVO_SNAPSHOT("card-menu-resolution", [] { return cardMenu(DisplayControlButtonType::resolution); });
LUMIVO_SNAPSHOT("card-menu-more", [] { return cardMenu(DisplayControlButtonType::more); });
LUMIVO_SNAPSHOT("display-card-1", [] { return displayCard(0); });
LUMIVO_SNAPSHOT("display-card-2", [] { return displayCard(1); });
LUMIVO_SNAPSHOT("display-card-3", [] { return displayCard(2); });
LUMIVO_SNAPSHOT("display-card-4", [] { return displayCard(3); });
LUMIVO_SNAPSHOT("sync-offsets", syncOffsets);
LUMIVO_SNAPSHOT("display-card-sync-states", syncStateCards);

namespace {
// The card of the monitor that answers no DDC/CI, after it did not take a brightness.
snapshots::Snapshot refusedWriteCard()
{
    DisplayStore& store = DisplayStore::shared();
    const QList<DisplayPtr> displays = store.connectedDisplays();
    // The first display marked as never having answered DDC/CI.
    const auto silent = std::find_if(displays.begin(), displays.end(), [](const DisplayPtr& d) { return d->ddcNeverAnswered; });
    if (silent == displays.end())
        return displayCard(int(displays.size()) - 1);
    // The card's position is the display's index in the store's list.
    auto* card = new DisplayControl(*silent, int(silent - displays.begin()), store);
    // Brightness is recorded as failed before the card is wrapped and shown.
    card->noteWrite(ControlType::brightness, ControlWriteStatus::failed);
    auto window = backdrop(card);
    window->show();
    window->adjustSize();
    QWidget* view = window.get();
    return {view, snapshots::keep(std::move(window))};
}
} // namespace

LUMIVO_SNAPSHOT("display-card-write-refused", refusedWriteCard);
