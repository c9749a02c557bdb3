#pragma once

#include "editors/ArrangementCanvasGeometry.h"
#include "presets/Preset.h"

#include <QAbstractButton>
#include <QMap>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>

class PresetEditorViewModel;
class QStackedLayout;

// A value the view reads and writes but does not own.
template <typename T>
struct ViewBinding {
    std::function<T()> get;
    std::function<void(const T&)> set;
};

// The display layout a preset restores, drawn to scale in a rounded panel: one display at a time can be
// dragged (from 10 points of movement on) to a new place, where it snaps beside a neighbour or springs back.
// Each display is also a Tab stop, moved by the arrow keys under the same rules. The main display carries a
// small menu bar; a circular button reloads the current layout; a translucent cover says why editing is
// off. It knows nothing of presets.
class DisplayArrangementView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal settleProgress READ settleProgress WRITE setSettleProgress)
    Q_PROPERTY(qreal dragEmphasis READ dragEmphasis WRITE setDragEmphasis)

public:
    DisplayArrangementView(ViewBinding<DisplayArrangement> arrangement, ViewBinding<std::optional<QString>> mainDisplayUUID,
                           QMap<QString, QString> displayNames, bool isDisabled, std::optional<QString> disabledMessage,
                           std::function<void()> onRefresh, QWidget* parent = nullptr);

    void setDisplayNames(const QMap<QString, QString>& names);
    // Displays drawn in their not-connected look: grey and outlined with dashes, where they will be put.
    void setNotConnectedDisplays(const std::set<QString>& uuids);
    const std::set<QString>& notConnectedDisplays() const { return m_notConnected; }
    void setDisabled(bool disabled, const std::optional<QString>& message);
    bool isArrangementDisabled() const { return m_isDisabled; }
    // The cover's text as shown.
    QString disabledText() const;
    const arrangementcanvas::Measurements& measurements() const { return m_measurements; }
    QAbstractButton* refreshButton() const { return m_refreshButton; }

    const std::optional<QString>& draggingDisplayUUID() const { return m_draggingDisplayUUID; }
    QSizeF dragOffset() const { return m_dragOffset; }
    // Each display's rectangle in widget coordinates as drawn now (drag and spring included).
    std::map<QString, QRectF> displayFrames() const;
    // The control standing on a display's rectangle, which takes the focus and the arrow keys; none for a
    // display not drawn.
    QWidget* displayTile(const QString& uuid) const;
    // An arrow key on a display: moves it `direction`'s way ((±1, 0) or (0, ±1)) by a step, or a larger one,
    // as arrangementcanvas::movedByKey lands it; one write of the arrangement, none when it stays.
    void moveDisplay(const QString& uuid, const QPointF& direction, bool largeStep);

    QSize sizeHint() const override;
    qreal settleProgress() const { return m_settleProgress; }
    void setSettleProgress(qreal progress);
    // How strongly the display last dragged is lit: 1 while dragged, easing back to 0 after the drop.
    qreal dragEmphasis() const { return m_dragEmphasis; }
    void setDragEmphasis(qreal emphasis);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::vector<arrangementcanvas::ScaledDisplayItem> items() const;
    void placeRefreshButton();
    // One tile per drawn display, on its rectangle; enabled while editing is.
    void placeTiles();
    void endDrag(bool commit);
    void paintDisabledCover(QPainter& painter);

    ViewBinding<DisplayArrangement> m_arrangement;
    ViewBinding<std::optional<QString>> m_mainDisplayUUID;
    QMap<QString, QString> m_displayNames;
    std::set<QString> m_notConnected;
    bool m_isDisabled = false;
    std::optional<QString> m_disabledMessage;
    std::function<void()> m_onRefresh;
    arrangementcanvas::Measurements m_measurements;

    std::optional<QString> m_draggingDisplayUUID;
    QSizeF m_dragOffset;
    std::optional<QString> m_pressedDisplayUUID;
    QPointF m_pressPosition;
    // After a drop each display springs from where it was drawn to its new place.
    std::map<QString, QRectF> m_settleFrom;
    qreal m_settleProgress = 1;
    std::optional<QString> m_emphasizedDisplayUUID;
    qreal m_dragEmphasis = 0;
    QAbstractButton* m_refreshButton = nullptr;
    std::map<QString, QWidget*> m_tiles;
};

// The preset editor's arrangement area: the canvas over the model's arrangement, or an empty panel (which
// asks the model to prepare an arrangement when it appears) while there are fewer than two displays to show.
class ArrangementViewWrapper : public QWidget {
    Q_OBJECT
public:
    explicit ArrangementViewWrapper(PresetEditorViewModel* viewModel, QWidget* parent = nullptr);

    bool showsCanvas() const;
    DisplayArrangementView* canvas() const { return m_canvas; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    QPointer<PresetEditorViewModel> m_viewModel;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_emptyPanel = nullptr;
    DisplayArrangementView* m_canvas = nullptr;
    bool m_emptyPanelAppeared = false;
};
