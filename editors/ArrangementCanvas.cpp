/*
 * Draws a display arrangement that can be edited: each display is a scaled, rounded rectangle
 * inside a padded panel, and the main display carries a menu bar. The arrangement and the main
 * display are read and written through getter/setter bindings. Each paint recomputes the frames
 * from the bindings. An unpainted DisplayTile child sits over each frame and carries keyboard
 * focus and the accessible name. Drags and arrow keys write a new arrangement back, then spring
 * the rectangles from their old frames through settleProgress. ArrangementViewWrapper stacks the
 * canvas over an empty panel and fills in its names and disabled state from the view model.
 */
#include "editors/ArrangementCanvas.h"

#include "editors/PresetEditorViewModel.h"
#include "ui/Animation.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>

#include <algorithm>
#include <cmath>

namespace {

// Start and end of a drag, and the move to the snapped place.
constexpr ui::Spring dragSpring{0.15, 0.85};
// A press becomes a drag only once the pointer is 10 points or more from where it went down,
// measured as a straight-line distance, so a click with a little jitter moves nothing.
constexpr double dragThreshold = 10;

QColor withOpacity(QColor color, double opacity)
{
    // Scales the colour's own alpha rather than replacing it: 0.5 on a colour already at half
    // alpha gives a quarter.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor labelColor()
{
    return ui::palette(ui::currentColorScheme()).text;
}

// The rounded panel behind the canvas, and the whole of the empty panel.
void paintFrame(QPainter& painter, const QRectF& bounds)
{
    painter.setPen(QPen(withOpacity(labelColor(), 0.1), 1));
    painter.setBrush(withOpacity(labelColor(), 0.03));
    // Inset by half a point, so the 1-point pen lies inside the bounds and is not clipped at the
    // edges.
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// A filled warning triangle with the exclamation mark cut out of it, `side` points wide.
QPainterPath warningTriangle(const QPointF& topLeft, double side)
{
    // The triangle's height is 0.88 of its width; paintDisabledCover uses the same 0.88 to put the
    // text below it.
    const double h = side * 0.88;
    QPainterPath triangle;
    triangle.moveTo(topLeft + QPointF(side / 2, 0));
    triangle.lineTo(topLeft + QPointF(side, h));
    triangle.lineTo(topLeft + QPointF(0, h));
    triangle.closeSubpath();
    QPainterPath mark;
    const double stroke = side * 0.11;
    const QPointF centre = topLeft + QPointF(side / 2, 0);
    mark.addRoundedRect(QRectF(centre.x() - stroke / 2, topLeft.y() + h * 0.34, stroke, h * 0.36), stroke / 2, stroke / 2);
    mark.addEllipse(QPointF(centre.x(), topLeft.y() + h * 0.82), stroke * 0.62, stroke * 0.62);
    // Subtracting the mark leaves it as a hole, so whatever is behind the triangle shows through
    // the exclamation mark.
    return triangle.subtracted(mark);
}

// The circular button that reloads the current layout.
class RefreshButton : public QAbstractButton {
public:
    explicit RefreshButton(QWidget* parent) : QAbstractButton(parent)
    {
        setToolTip(QCoreApplication::translate("DisplayArrangementView", "Refresh to current display arrangement"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(diameter, diameter);
        ui::makeKeyboardButton(this);
    }
    static constexpr int symbolSize = 12;
    // 12 + 2 × 6 = 24 points across, which leaves 6 points around the symbol on each side.
    static constexpr int diameter = symbolSize + 2 * 6;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor label = labelColor();
        painter.setPen(QPen(withOpacity(label, 0.15), 1));
        painter.setBrush(withOpacity(label, 0.08));
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        const QPixmap symbol = ui::symbolPixmap(QStringLiteral("arrow.clockwise"), symbolSize, withOpacity(label, 0.7),
                                                devicePixelRatioF());
        painter.drawPixmap(QPointF((width() - symbolSize) / 2.0, (height() - symbolSize) / 2.0), symbol);
        if (ui::showsFocusRing(this))
            ui::paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), diameter / 2.0);
    }
};

// A display's rectangle as a control: a Tab stop whose arrow keys move the display (with Shift by a larger
// step). The canvas draws it and its ring; clicks and drags go on to the canvas.
class DisplayTile : public QWidget {
public:
    DisplayTile(const QString& uuid, DisplayArrangementView* canvas) : QWidget(canvas), m_uuid(uuid), m_canvas(canvas)
    {
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The keypad flag is dropped, so arrow keys on a numeric keypad count as plain.
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        const bool plain = modifiers == Qt::NoModifier;
        QPointF direction;
        switch (event->key()) {
        case Qt::Key_Left: direction = QPointF(-1, 0); break;
        case Qt::Key_Right: direction = QPointF(1, 0); break;
        case Qt::Key_Up: direction = QPointF(0, -1); break;
        case Qt::Key_Down: direction = QPointF(0, 1); break;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A display is no button: these keys do nothing here, nor reach the window's default button.
            if (plain)
                return event->accept();
            return QWidget::keyPressEvent(event);
        default:
            return QWidget::keyPressEvent(event);
        }
        // Only plain or Shift-only arrows move a display; other combinations go on to the base
        // class, so shortcuts that use them still reach the window.
        if (!plain && modifiers != Qt::ShiftModifier)
            return QWidget::keyPressEvent(event);
        m_canvas->moveDisplay(m_uuid, direction, modifiers == Qt::ShiftModifier);
        event->accept();
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QWidget::focusInEvent(event);
        // The canvas paints the tile's focus ring, so it has to repaint whenever the tile gains or
        // loses focus.
        m_canvas->update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QWidget::focusOutEvent(event);
        m_canvas->update();
    }

private:
    QString m_uuid;
    DisplayArrangementView* m_canvas;
};

} // namespace

DisplayArrangementView::DisplayArrangementView(ViewBinding<DisplayArrangement> arrangement,
                                               ViewBinding<std::optional<QString>> mainDisplayUUID,
                                               QMap<QString, QString> displayNames, bool isDisabled,
                                               std::optional<QString> disabledMessage, std::function<void()> onRefresh,
                                               QWidget* parent)
    : QWidget(parent)
    , m_arrangement(std::move(arrangement))
    , m_mainDisplayUUID(std::move(mainDisplayUUID))
    , m_displayNames(std::move(displayNames))
    , m_isDisabled(isDisabled)
    , m_disabledMessage(std::move(disabledMessage))
    , m_onRefresh(std::move(onRefresh))
{
    setFixedHeight(int(m_measurements.viewHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_onRefresh) {
        m_refreshButton = new RefreshButton(this);
        // The disabled state is checked again on each click, since it can change after this
        // connection is made.
        connect(m_refreshButton, &QAbstractButton::clicked, this, [this] {
            if (m_onRefresh && !m_isDisabled)
                m_onRefresh();
        });
    }
    placeRefreshButton();
    placeTiles();
}

QSize DisplayArrangementView::sizeHint() const
{
    return QSize(600, int(m_measurements.viewHeight));
}

void DisplayArrangementView::setDisplayNames(const QMap<QString, QString>& names)
{
    m_displayNames = names;
    placeTiles();
    update();
}

void DisplayArrangementView::setNotConnectedDisplays(const std::set<QString>& uuids)
{
    m_notConnected = uuids;
    placeTiles();
    update();
}

void DisplayArrangementView::setDisabled(bool disabled, const std::optional<QString>& message)
{
    m_isDisabled = disabled;
    m_disabledMessage = message;
    // A drag still in progress when the canvas is disabled ends without committing, so the
    // rectangle springs back to its stored place.
    if (disabled && m_draggingDisplayUUID)
        endDrag(false);
    // A press that has not yet turned into a drag is forgotten too, so moving the pointer
    // afterwards cannot start one.
    m_pressedDisplayUUID.reset();
    placeRefreshButton();
    placeTiles();
    update();
}

QString DisplayArrangementView::disabledText() const
{
    return m_disabledMessage.value_or(QCoreApplication::translate("DisplayArrangementView", "Arrangement editing is disabled"));
}

void DisplayArrangementView::placeRefreshButton()
{
    if (!m_refreshButton)
        return;
    // The button sits 8 points in from the bottom-right corner; this runs again on every resize
    // and state change.
    m_refreshButton->move(width() - 8 - m_refreshButton->width(), height() - 8 - m_refreshButton->height());
    m_refreshButton->setVisible(!m_isDisabled);
}

void DisplayArrangementView::placeTiles()
{
    // Tiles follow displayFrames. Tiles of displays no longer shown are removed, new displays get
    // one, and every tile is fitted to the current frame, which can be mid-drag or mid-settle.
    const std::map<QString, QRectF> frames = displayFrames();
    for (auto tile = m_tiles.begin(); tile != m_tiles.end();) {
        if (frames.count(tile->first)) {
            ++tile;
            continue;
        }
        // It may be in the middle of its own key press: it goes once that is over.
        tile->second->hide();
        tile->second->deleteLater();
        tile = m_tiles.erase(tile);
    }
    for (const auto& [uuid, frame] : frames) {
        // For a new uuid, the map inserts a null pointer here, and the next lines replace it with
        // a fresh tile.
        QWidget*& tile = m_tiles[uuid];
        if (!tile) {
            tile = new DisplayTile(uuid, this);
            tile->show();
        }
        tile->setGeometry(frame.toAlignedRect());
        tile->setEnabled(!m_isDisabled);
        tile->setAccessibleName(m_displayNames.value(uuid, QCoreApplication::translate("DisplayArrangementView", "Display")));
    }
}

QWidget* DisplayArrangementView::displayTile(const QString& uuid) const
{
    const auto tile = m_tiles.find(uuid);
    return tile != m_tiles.end() ? tile->second : nullptr;
}

void DisplayArrangementView::moveDisplay(const QString& uuid, const QPointF& direction, bool largeStep)
{
    // Key moves are ignored while the canvas is disabled, while a mouse drag is running, or when
    // the binding has no setter.
    if (m_isDisabled || m_draggingDisplayUUID || !m_arrangement.set)
        return;
    const auto moved = arrangementcanvas::movedByKey(m_arrangement.get(), uuid, direction,
                                                     largeStep ? arrangementcanvas::largeKeyStep : arrangementcanvas::keyStep);
    if (!moved)
        return;
    // Springs to its new place, as after a drop.
    m_settleFrom = displayFrames();
    m_arrangement.set(*moved);
    setSettleProgress(0);
    ui::animate(this, "settleProgress", qreal(1), dragSpring);
}

void DisplayArrangementView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeRefreshButton();
    placeTiles();
}

std::vector<arrangementcanvas::ScaledDisplayItem> DisplayArrangementView::items() const
{
    const DisplayArrangement arrangement = m_arrangement.get();
    // With fewer than two displays, no items and no tiles are made; the wrapper shows its empty
    // panel instead.
    if (arrangement.items.size() < 2)
        return {};
    // The arrangement is scaled to fit the area left after taking the padding off each side.
    return arrangementcanvas::scaledItems(arrangement, width() - 2 * m_measurements.padding,
                                          m_measurements.viewHeight - 2 * m_measurements.padding);
}

std::map<QString, QRectF> DisplayArrangementView::displayFrames() const
{
    std::map<QString, QRectF> frames;
    for (const auto& item : items()) {
        // Scaled origins are relative to the padded area, so each one is shifted by the padding
        // into canvas coordinates.
        QRectF frame(item.scaledOrigin + QPointF(m_measurements.padding, m_measurements.padding), item.scaledSize);
        if (m_draggingDisplayUUID == item.uuid)
            frame.translate(m_dragOffset.width(), m_dragOffset.height());
        // While settling, each display with a captured start frame is interpolated linearly. At t
        // = 0.25, a frame moving from x = 10 to x = 50 is drawn at x = 20.
        if (const auto from = m_settleFrom.find(item.uuid); from != m_settleFrom.end() && m_settleProgress < 1) {
            const double t = m_settleProgress;
            const QRectF& a = from->second;
            frame = QRectF(a.x() + (frame.x() - a.x()) * t, a.y() + (frame.y() - a.y()) * t,
                           a.width() + (frame.width() - a.width()) * t, a.height() + (frame.height() - a.height()) * t);
        }
        frames.emplace(item.uuid, frame);
    }
    return frames;
}

void DisplayArrangementView::setSettleProgress(qreal progress)
{
    m_settleProgress = progress;
    // Once the spring reaches 1, the start frames are dropped, so a later move cannot interpolate
    // from stale places.
    if (progress >= 1)
        m_settleFrom.clear();
    placeTiles();
    update();
}

void DisplayArrangementView::setDragEmphasis(qreal emphasis)
{
    m_dragEmphasis = emphasis;
    update();
}

void DisplayArrangementView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintFrame(painter, rect());

    const ui::Palette colours = ui::palette(ui::currentColorScheme());
    const std::map<QString, QRectF> frames = displayFrames();
    // The main display is read only when the binding has a getter; without one, no menu bar is
    // drawn.
    const std::optional<QString> main = m_mainDisplayUUID.get ? m_mainDisplayUUID.get() : std::nullopt;
    QFont nameFont = font();
    nameFont.setPixelSize(10);
    nameFont.setWeight(QFont::Medium);
    const QFontMetricsF metrics(nameFont);
    // The dragged display is drawn last, above the others.
    std::vector<arrangementcanvas::ScaledDisplayItem> order = items();
    // The dragged item moves to the end and is painted over the others; the stable partition keeps
    // the others in their order.
    std::stable_partition(order.begin(), order.end(), [&](const auto& item) { return m_draggingDisplayUUID != item.uuid; });
    for (const auto& item : order) {
        const QRectF frame = frames.at(item.uuid);
        // 0 at rest, 1 while dragged, in between while the spring runs.
        const double lit = m_emphasizedDisplayUUID == item.uuid ? std::clamp(double(m_dragEmphasis), 0.0, 1.0) : 0.0;
        // The outline grows from 1 to 2 points as emphasis rises, and the fill and stroke opacity
        // rise with it.
        const double line = 1 + lit;
        const bool away = m_notConnected.count(item.uuid) > 0;
        // Displays saved in the layout but not connected are drawn with a dashed outline in the
        // label colour instead of the accent colour.
        if (away) {
            QPen dashed(withOpacity(labelColor(), 0.55), line, Qt::DashLine);
            dashed.setDashPattern({4, 3});
            painter.setPen(dashed);
            painter.setBrush(withOpacity(labelColor(), 0.06));
        } else {
            painter.setPen(QPen(withOpacity(colours.accent, 0.5 + 0.3 * lit), line));
            painter.setBrush(withOpacity(colours.accent, 0.15 + 0.15 * lit));
        }
        // Inset by half the line width, so the stroke stays inside the frame at any width.
        painter.drawRoundedRect(frame.adjusted(line / 2, line / 2, -line / 2, -line / 2), 4, 4);
        if (main == item.uuid) {
            const double barWidth = arrangementcanvas::menuBarWidth(frame.width());
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(labelColor(), 0.6));
            painter.drawRoundedRect(QRectF(frame.center().x() - barWidth / 2, frame.top() + m_measurements.menuBarPadding, barWidth,
                                           m_measurements.menuBarHeight),
                                    2, 2);
        }
        const QString name = m_displayNames.value(item.uuid, QCoreApplication::translate("DisplayArrangementView", "Display"));
        // Text gets 4 points of margin on each side; the width is clamped at 0 so a very narrow
        // frame does not give a negative rectangle.
        const double textWidth = std::max(0.0, frame.width() - 8);
        const QRectF textRect(frame.left() + 4, frame.bottom() - 6 - metrics.height(), textWidth, metrics.height());
        painter.setFont(nameFont);
        painter.setPen(withOpacity(labelColor(), away ? 0.65 : 0.8));
        painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine,
                         metrics.elidedText(name, Qt::ElideRight, textWidth));
        // The ring shows only when the display's tile has keyboard focus in a way that shows a
        // ring.
        if (ui::showsFocusRing(displayTile(item.uuid)))
            ui::paintFocusRing(painter, frame.adjusted(1, 1, -1, -1), 4);
    }
    if (m_isDisabled)
        paintDisabledCover(painter);
}

void DisplayArrangementView::paintDisabledCover(QPainter& painter)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 128));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);

    constexpr double symbolSide = 22; // the title-2 text style
    constexpr double spacing = 8;
    constexpr double horizontalPadding = 16;
    QFont callout = font();
    callout.setPixelSize(12);
    const QFontMetricsF metrics(callout);
    const double textWidth = std::max(0.0, width() - 2 * horizontalPadding);
    // The text is measured word-wrapped at the available width in a very tall box, which gives its
    // real height for centring.
    const QRectF textBounds = metrics.boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, disabledText());
    // The column is the triangle's height, the spacing and the text height; top centres the whole
    // column vertically.
    const double columnHeight = symbolSide * 0.88 + spacing + textBounds.height();
    const double top = (height() - columnHeight) / 2;
    painter.setBrush(QColor(255, 204, 0)); // system yellow
    painter.drawPath(warningTriangle(QPointF((width() - symbolSide) / 2, top), symbolSide));
    painter.setFont(callout);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(horizontalPadding, top + symbolSide * 0.88 + spacing, textWidth, textBounds.height()),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, disabledText());
}

void DisplayArrangementView::mousePressEvent(QMouseEvent* event)
{
    // Every press first clears the last pressed display, so a right click or a click while
    // disabled leaves nothing to drag.
    m_pressedDisplayUUID.reset();
    if (event->button() != Qt::LeftButton || m_isDisabled)
        return QWidget::mousePressEvent(event);
    const std::map<QString, QRectF> frames = displayFrames();
    // The display drawn on top wins: later items are drawn over earlier ones.
    const auto drawn = items();
    // Searched from the last item back, so where frames overlap, the first hit is the one drawn on
    // top.
    for (auto item = drawn.rbegin(); item != drawn.rend(); ++item) {
        if (frames.at(item->uuid).contains(event->position())) {
            m_pressedDisplayUUID = item->uuid;
            m_pressPosition = event->position();
            break;
        }
    }
}

void DisplayArrangementView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressedDisplayUUID || m_isDisabled)
        return QWidget::mouseMoveEvent(event);
    const QPointF translation = event->position() - m_pressPosition;
    if (!m_draggingDisplayUUID) {
        if (std::hypot(translation.x(), translation.y()) < dragThreshold)
            return;
        // The threshold is passed: the press becomes a drag, and that display is emphasised with a
        // spring towards 1.
        m_draggingDisplayUUID = m_pressedDisplayUUID;
        m_emphasizedDisplayUUID = m_draggingDisplayUUID;
        ui::animate(this, "dragEmphasis", qreal(1), dragSpring);
    }
    // The rectangle follows the pointer exactly; it snaps only when dropped.
    m_dragOffset = QSizeF(translation.x(), translation.y());
    update();
}

void DisplayArrangementView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // A release always clears the press; the drag is committed only when one is running and the
    // canvas is enabled.
    m_pressedDisplayUUID.reset();
    if (m_draggingDisplayUUID && !m_isDisabled)
        endDrag(true);
}

void DisplayArrangementView::endDrag(bool commit)
{
    // The frames are captured with the drag offset still applied, so the settle runs from where
    // the pointer left the rectangle to its snapped place. When nothing is committed, or no move
    // results, the settle runs back to the old place.
    m_settleFrom = displayFrames();
    if (commit) {
        // committedDrag yields the new arrangement, or none; with none, or without a setter, the
        // arrangement stays as it was.
        const auto moved = arrangementcanvas::committedDrag(m_arrangement.get(), *m_draggingDisplayUUID, m_dragOffset, width(),
                                                            m_measurements);
        if (moved && m_arrangement.set)
            m_arrangement.set(*moved);
    }
    // The drag state is cleared before the tiles are placed and the settle starts, so the offset
    // is not applied on top of the interpolation.
    m_draggingDisplayUUID.reset();
    m_dragOffset = QSizeF();
    placeTiles();
    setSettleProgress(0);
    ui::animate(this, "settleProgress", qreal(1), dragSpring);
    // Emphasis springs back to 0; m_emphasizedDisplayUUID is left set, so the highlight fades on
    // the same display.
    ui::animate(this, "dragEmphasis", qreal(0), dragSpring);
}

ArrangementViewWrapper::ArrangementViewWrapper(PresetEditorViewModel* viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel)
{
    class EmptyPanel : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            paintFrame(painter, rect());
        }
    };
    // The guarded pointer turns every binding into a no-op returning defaults once the view model
    // is destroyed, even if the canvas outlives it.
    QPointer<PresetEditorViewModel> model(viewModel);
    m_emptyPanel = new EmptyPanel;
    m_canvas = new DisplayArrangementView(
        {[model] { return model && model->arrangement() ? *model->arrangement() : DisplayArrangement(); },
         [model](const DisplayArrangement& a) {
             if (model)
                 model->setArrangement(a);
         }},
        {[model] { return model ? model->mainDisplayUUID() : std::nullopt; },
         [model](const std::optional<QString>& uuid) {
             if (model)
                 model->setMainDisplayUUID(uuid);
         }},
        {}, false, std::nullopt,
        [model] {
            if (model)
                model->refreshArrangementFromSystem();
        });
    setFixedHeight(int(m_canvas->measurements().viewHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_emptyPanel);
    m_stack->addWidget(m_canvas);
    // Any of these four view-model signals runs refresh again.
    for (const auto signal : {&PresetEditorViewModel::arrangementChanged, &PresetEditorViewModel::mainDisplayUUIDChanged,
                              &PresetEditorViewModel::displaysChanged, &PresetEditorViewModel::presetChanged})
        connect(viewModel, signal, this, &ArrangementViewWrapper::refresh);
    refresh();
}

bool ArrangementViewWrapper::showsCanvas() const
{
    return m_stack->currentWidget() == m_canvas;
}

void ArrangementViewWrapper::refresh()
{
    // Empty means no view model, no arrangement, or fewer than two items, the same threshold at
    // which the canvas itself draws nothing.
    const bool empty = !m_viewModel || !m_viewModel->arrangement() || m_viewModel->arrangement()->items.size() < 2;
    if (empty) {
        m_stack->setCurrentWidget(m_emptyPanel);
        // The empty panel asks for an arrangement each time it appears, not each time it is redrawn.
        if (m_viewModel && isVisible() && !m_emptyPanelAppeared) {
            m_emptyPanelAppeared = true;
            m_viewModel->prepareArrangement();
        }
        return;
    }
    // Showing the canvas resets the flag, so the next time the empty panel appears it asks again.
    m_emptyPanelAppeared = false;
    // Editing is disabled while any display saved in the layout is disconnected; the canvas then
    // covers itself with the message.
    const bool disabled = m_viewModel->hasDisconnectedArrangementDisplays();
    m_canvas->setDisplayNames(m_viewModel->displayNamesByUUID());
    m_canvas->setNotConnectedDisplays(m_viewModel->notConnectedArrangementDisplays());
    m_canvas->setDisabled(disabled, disabled ? std::optional(tr("Not all displays saved in the layout are connected")) : std::nullopt);
    m_stack->setCurrentWidget(m_canvas);
    m_canvas->update();
}

void ArrangementViewWrapper::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void ArrangementViewWrapper::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Hiding resets the flag, so the next showEvent refresh can request an arrangement again.
    m_emptyPanelAppeared = false;
}

#include "moc_ArrangementCanvas.cpp"
