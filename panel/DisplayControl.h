#pragma once

#include "core/Display.h"
#include "panel/CardButtonRow.h"
#include "panel/CardMenus.h"
#include "panel/DisplayControlsViewBridge.h"
#include "panel/DisplayCardModel.h"
#include "panel/DisplayResolutionItems.h"
#include "panel/NeoSlider.h"

#include <QHash>
#include <QList>
#include <QMenu>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <vector>

class DisplayStore;
class DisplaySyncButton;
class NeoSlider;
class SteppedSlider;
class SyncOffsetSettingView;
class SmartPairingButton;
class QLabel;

class QVBoxLayout;
namespace ui {
class ElidedLabel;
class FlowLayout;
}

// The card of one display in the popover: its name and sync button, its slider rows and, expanded,
// its row of buttons. It renders the decisions of DisplayCardModel afresh whenever the display, the
// store or a stored preference changes, keeping the widgets that hold state (a slider being dragged,
// an open popover) as long as their row stays.
class DisplayControl : public QWidget {
    Q_OBJECT
public:
    DisplayControl(DisplayPtr display, int position, DisplayStore& store, QWidget* parent = nullptr);
    ~DisplayControl() override;

    const DisplayPtr& display() const { return m_display; }
    // A refresh made a new object for the same display.
    void setDisplay(DisplayPtr display);
    double entranceDelay() const { return m_entranceDelay; }

    bool isExpanded() const { return m_expanded; }
    void toggleExpanded();

    CardFacts facts() const;
    QString title() const;
    const QList<SliderRow>& rows() const { return m_rows; }
    QWidget* rowWidget(SliderRowKind kind) const;
    NeoSlider* slider(SliderRowKind kind) const;
    SteppedSlider* stepper(SliderRowKind kind) const;
    DisplaySyncButton* syncButton() const { return m_syncButton; }
    QList<CardButtonEntry> buttonEntries() const { return m_buttonEntries; }
    CardButton* button(DisplayControlButtonType type) const;

    bool supportsResolutionChanges() const { return m_supportsResolutionChanges; }
    const std::vector<DisplayResolutionItem>& supportedResolutions() const { return m_supportedResolutions; }

    // The pairing button of a Samsung or LG set (samsungSmartControl, lgSmartControl); none when not shown.
    SmartPairingButton* pairingButton(DisplayControlButtonType type) const;

    bool isSyncOffsetPopoverPresented() const { return bool(m_syncOffsetPopover); }
    void setSyncOffsetPopoverPresented(bool presented);
    SyncOffsetSettingView* syncOffsetView() const;
    // The remote of the display's Samsung (samsungRemote) or LG (lgRemote) set, in a popover under its
    // button; nothing opens while the smart-TV views have installed no remote.
    bool isRemotePopoverPresented(DisplayControlButtonType type) const;
    void setRemotePopoverPresented(DisplayControlButtonType type, bool presented);
    QWidget* remotePopover() const { return m_remotePopover; }

    DisplayControlsViewBridge& bridge() const { return *m_bridge; }
    // The menu of a button of the row, as it would be built now; empty for a button without one.
    CardMenu menuFor(DisplayControlButtonType type);
    // Opens a button's menu under it, built afresh; the open menu (none when closed).
    void openMenu(DisplayControlButtonType type);
    QMenu* openedMenu() const { return m_menu; }
    MoreMenuFacts moreMenuFacts() const;
    // Reads the display's presets, or when it has none its colour profiles, again.
    void refreshColorState();

    // Hands a stepper's key to the display's controller as it is at the moment of the click.
    void sendSmartKey(SmartKeys keys, bool up);
    // Renders now rather than on the next turn of the event loop.
    void refreshNow();
    // What the card says about a value the display did not take; empty when it says nothing.
    QString writeNotice() const;
    // Shows or clears that notice once a slider's write came to `status`. A new notice is brought into
    // view in the scroll area around the card; a notice goes when the display's control mode changes.
    void noteWrite(ControlType control, ControlWriteStatus status);

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct RowWidget {
        SliderRow row;
        QPointer<QWidget> widget;
    };
    class Chevron;

    void queueRefresh();
    void connectDisplay();
    void loadResolutions();
    void renderRows(const CardFacts& facts);
    void renderButtons(const CardFacts& facts);
    QWidget* makeRow(const SliderRow& row);
    IntBinding binding(SliderRowKind kind);
    int sliderColumnWidth() const;
    void showWriteNotice(const QString& notice);
    void hideWriteNotice();
    // Scrolls the notice into view once the panel has laid out the grown card.
    void revealWriteNotice();

    DisplayPtr m_display;
    DisplayStore& m_store;
    double m_entranceDelay;
    bool m_expanded = true;
    bool m_supportsResolutionChanges = false;
    std::vector<DisplayResolutionItem> m_supportedResolutions;
    bool m_seenConfigurationFlag = false;
    bool m_refreshQueued = false;

    ui::ElidedLabel* m_title;
    QLabel* m_writeNotice;
    // The control mode the display had when the notice was shown: the notice is about that mode.
    DisplayType m_noticeMode = DisplayType::external;
    bool m_revealQueued = false;
    DisplaySyncButton* m_syncButton;
    Chevron* m_chevron;
    QVBoxLayout* m_sliderColumn;
    QList<SliderRow> m_rows;
    QHash<int, RowWidget> m_rowWidgets;
    QPointer<QWidget> m_buttonRow;
    ui::FlowLayout* m_buttonFlow = nullptr;
    QHash<int, QPointer<CardButton>> m_buttons;
    QList<CardButtonEntry> m_buttonEntries;
    QHash<int, QPointer<SmartPairingButton>> m_pairingButtons;
    QPointer<QWidget> m_syncOffsetPopover;
    QPointer<QWidget> m_remotePopover;
    DisplayControlButtonType m_remotePopoverType = DisplayControlButtonType::samsungRemote;
    DisplayControlsViewBridge* m_bridge;
    QPointer<QMenu> m_menu;
    std::vector<DisplayReferenceMode> m_referenceModes;
    std::optional<SavedDisplayReferenceMode> m_currentReferenceMode;
    DisplayColorProfileSelection m_colorProfileSelection;
    std::optional<SavedColorProfile> m_currentColorProfile;
    QList<QMetaObject::Connection> m_displayConnections;
};
