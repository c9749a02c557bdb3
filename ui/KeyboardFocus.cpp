#include "platform/GuiApplication.h"

#include "ui/KeyboardFocus.h"

#include "ui/Scheme.h"

#include <QAbstractButton>
#include <QDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QKeySequence>
#include <QPushButton>
#include <QToolButton>
#include <QScrollArea>

#include <algorithm>

namespace ui {

namespace {

constexpr const char* keyboardButtonProperty = "lumivoKeyboardButton";
constexpr const char* defaultButtonProperty = "lumivoDefaultButton";
constexpr const char* readingOrderProperty = "lumivoTabInReadingOrder";
constexpr const char* keysObjectName = "lumivoKeyboardKeys";
constexpr const char* pressObjectName = "lumivoKeyboardPress";
constexpr const char* windowKeysObjectName = "lumivoWindowKeys";

bool isPlain(const QKeyEvent* key)
{
    return (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool isEnterKey(const QKeyEvent* key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && isPlain(key);
}

// A view on its way out (a transition plays while it goes) takes no input.
bool isLeaving(const QWidget* widget, const QWidget* root)
{
    for (const QWidget* w = widget; w && w != root; w = w->parentWidget())
        if (w->testAttribute(Qt::WA_TransparentForMouseEvents))
            return true;
    return false;
}

// What Space and Enter do on a control that is no QAbstractButton; a child of the control.
class KeyboardPress final : public QObject {
public:
    KeyboardPress(QWidget* widget, std::function<void()> action) : QObject(widget), press(std::move(action))
    {
        setObjectName(QLatin1String(pressObjectName));
    }
    std::function<void()> press;
};

// The keys a window installed; a child of the window.
class WindowKeysHolder final : public QObject {
public:
    WindowKeysHolder(QWidget* window, WindowKeys installed) : QObject(window), keys(std::move(installed))
    {
        setObjectName(QLatin1String(windowKeysObjectName));
    }
    WindowKeys keys;
};

template <typename Child>
Child* childNamed(const QObject* object, const char* name)
{
    return static_cast<Child*>(object->findChild<QObject*>(QLatin1String(name), Qt::FindDirectChildrenOnly));
}

// Enter on a keyboard button presses it; the keys that reach a window do what it installed.
class KeyboardKeys final : public QObject {
public:
    explicit KeyboardKeys(QObject* parent) : QObject(parent) { setObjectName(QLatin1String(keysObjectName)); }

    static KeyboardKeys* shared()
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return nullptr;
        // Made once, owned by the application; found again by its name.
        if (auto* keys = childNamed<KeyboardKeys>(app, keysObjectName))
            return keys;
        return new KeyboardKeys(app);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (auto* press = childNamed<KeyboardPress>(widget, pressObjectName); press && pressByKey(widget, key, press->press))
                return true;
            // Space presses a Qt button by itself.
            if (isEnterKey(key) && widget->property(keyboardButtonProperty).toBool()) {
                auto* button = static_cast<QAbstractButton*>(widget);
                return pressByKey(button, key, [button] { button->click(); });
            }
            if (widget->isWindow())
                return windowKey(widget, key);
            return false;
        }
        case QEvent::Show:
        case QEvent::ParentChange:
            // A default button answers for the window it stands in now.
            if (widget->property(defaultButtonProperty).toBool() && !widget->isWindow())
                widget->window()->installEventFilter(this);
            return false;
        default:
            return false;
        }
    }

private:
    // A key that no control of `window` took.
    static bool windowKey(QWidget* window, const QKeyEvent* key)
    {
        if (isEnterKey(key))
            return pressDefault(window, key->isAutoRepeat());
        const auto* holder = childNamed<WindowKeysHolder>(window, windowKeysObjectName);
        if (!holder)
            return false;
        const bool closes = key->matches(QKeySequence::Close)
                            || (holder->keys.escapeCloses && key->key() == Qt::Key_Escape && isPlain(key));
        if (closes) {
            if (!key->isAutoRepeat())
                window->close();
            return true;
        }
        if (holder->keys.find && key->matches(QKeySequence::Find)) {
            holder->keys.find();
            return true;
        }
        return false;
    }

    static bool pressDefault(QWidget* window, bool autoRepeat)
    {
        // A dialog has a default button of its own.
        if (qobject_cast<QDialog*>(window))
            return false;
        QAbstractButton* target = nullptr;
        // A focused push or tool button of Qt's, which outside a dialog answers only Space. A button we draw
        // answers Enter where it is made a keyboard button; one that is not (a choice whose Enter is its
        // page's main button) leaves it to the default.
        QWidget* focused = window->focusWidget();
        if ((qobject_cast<QPushButton*>(focused) || qobject_cast<QToolButton*>(focused)) && focused->isEnabled()
            && !isLeaving(focused, window))
            target = static_cast<QAbstractButton*>(focused);
        if (!target) {
            const QList<QAbstractButton*> buttons = window->findChildren<QAbstractButton*>();
            for (QAbstractButton* button : buttons) {
                if (button->property(defaultButtonProperty).toBool() && button->isVisible() && button->isEnabled()
                    && !isLeaving(button, window)) {
                    target = button;
                    break;
                }
            }
        }
        if (!target)
            return false;
        if (!autoRepeat)
            target->click();
        return true;
    }
};

void collectStops(const QWidget* widget, const QWidget* root, QList<QWidget*>& stops);

void collectLayout(const QLayout* layout, QList<QWidget*>& ordered)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (!item)
            continue;
        if (QWidget* w = item->widget())
            ordered.append(w);
        else if (const QLayout* inner = item->layout())
            collectLayout(inner, ordered);
    }
}

// The stops of several items side by side, as the eye reads them: a stop that lies wholly above the first
// stop of another item comes before it; of stops on one line, the leftmost first. Each item keeps its own order.
QList<QWidget*> inReadingOrder(const QList<QList<QWidget*>>& items, const QWidget* root)
{
    QList<QWidget*> stops;
    QList<qsizetype> next(items.size(), 0);
    const auto place = [root](const QWidget* w) { return QRect(w->mapTo(root, QPoint(0, 0)), w->size()); };
    for (;;) {
        qsizetype chosen = -1;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (next[i] >= items[i].size())
                continue;
            const QRect head = place(items[i][next[i]]);
            bool below = false;
            for (qsizetype j = 0; j < items.size() && !below; ++j)
                below = j != i && next[j] < items[j].size() && place(items[j][next[j]]).bottom() < head.top();
            if (!below && (chosen < 0 || head.left() < place(items[chosen][next[chosen]]).left()))
                chosen = i;
        }
        if (chosen < 0)
            return stops;
        stops.append(items[chosen][next[chosen]++]);
    }
}

// The stops of `layout`'s items, in layout order or, where the layout asks for it, in reading order.
QList<QWidget*> layoutStops(const QLayout* layout, const QWidget* parent, const QWidget* root)
{
    QList<QList<QWidget*>> items;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (!item)
            continue;
        QList<QWidget*> stops;
        if (QWidget* w = item->widget()) {
            if (w->parentWidget() == parent && !w->isWindow())
                collectStops(w, root, stops);
        } else if (const QLayout* inner = item->layout()) {
            stops = layoutStops(inner, parent, root);
        }
        items.append(stops);
    }
    if (layout->property(readingOrderProperty).toBool())
        return inReadingOrder(items, root);
    QList<QWidget*> stops;
    for (const QList<QWidget*>& item : std::as_const(items))
        stops += item;
    return stops;
}

void collectStops(const QWidget* widget, const QWidget* root, QList<QWidget*>& stops)
{
    if (widget != root) {
        if (widget->isHidden() || isLeaving(widget, root))
            return;
        if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isEnabled() && !widget->focusProxy())
            stops.append(const_cast<QWidget*>(widget));
    }
    QList<QWidget*> ordered;
    if (const QLayout* layout = widget->layout()) {
        collectLayout(layout, ordered);
        stops += layoutStops(layout, widget, root);
    }
    QList<QWidget*> rest;
    for (QObject* child : widget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow() && !ordered.contains(w))
            rest.append(w);
    }
    std::stable_sort(rest.begin(), rest.end(), [](const QWidget* a, const QWidget* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    for (const QWidget* child : std::as_const(rest))
        collectStops(child, root, stops);
}

} // namespace

bool showsFocusRing(const QWidget* widget)
{
    return widget && widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintFocusRing(QPainter& painter, const QPainterPath& shape)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette(currentColorScheme()).accent, 2));
    painter.drawPath(shape);
    painter.restore();
}

void paintFocusRing(QPainter& painter, const QRectF& rect, double radius)
{
    QPainterPath shape;
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    shape.addRoundedRect(rect, r, r);
    // A hairline of the card's colour inside the ring keeps it apart from a fill in the accent (a lit button,
    // a switch that is on).
    const QRectF inner = rect.adjusted(1.5, 1.5, -1.5, -1.5);
    if (inner.width() > 0 && inner.height() > 0) {
        QPainterPath gap;
        const double ri = std::max(r - 1.5, 0.0);
        gap.addRoundedRect(inner, ri, ri);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette(currentColorScheme()).cardBackground, 1));
        painter.drawPath(gap);
        painter.restore();
    }
    paintFocusRing(painter, shape);
}

bool pressByKey(const QWidget* control, const QKeyEvent* key, const std::function<void()>& press)
{
    if (!control || !(isEnterKey(key) || (key->key() == Qt::Key_Space && isPlain(key))) || !control->isEnabled())
        return false;
    if (!key->isAutoRepeat() && press)
        press();
    return true;
}

void makeKeyboardButton(QAbstractButton* button)
{
    if (!button)
        return;
    button->setFocusPolicy(Qt::StrongFocus);
    button->setProperty(keyboardButtonProperty, true);
    if (KeyboardKeys* keys = KeyboardKeys::shared())
        button->installEventFilter(keys);
}

void makeKeyboardButton(QWidget* widget, std::function<void()> press)
{
    if (!widget)
        return;
    widget->setFocusPolicy(Qt::StrongFocus);
    if (auto* existing = childNamed<KeyboardPress>(widget, pressObjectName))
        existing->press = std::move(press);
    else
        new KeyboardPress(widget, std::move(press));
    if (KeyboardKeys* keys = KeyboardKeys::shared())
        widget->installEventFilter(keys);
}

void installWindowKeys(QWidget* window, WindowKeys keys)
{
    if (!window)
        return;
    if (auto* existing = childNamed<WindowKeysHolder>(window, windowKeysObjectName))
        existing->keys = std::move(keys);
    else
        new WindowKeysHolder(window, std::move(keys));
    if (KeyboardKeys* shared = KeyboardKeys::shared())
        window->installEventFilter(shared);
}

void setDefaultButton(QAbstractButton* button, bool isDefault)
{
    if (!button)
        return;
    button->setProperty(defaultButtonProperty, isDefault);
    if (!isDefault)
        return;
    if (KeyboardKeys* keys = KeyboardKeys::shared()) {
        button->installEventFilter(keys);
        if (!button->isWindow())
            button->window()->installEventFilter(keys);
    }
}

bool isDefaultButton(const QAbstractButton* button)
{
    return button && button->property(defaultButtonProperty).toBool();
}

QList<QWidget*> tabStops(const QWidget* root)
{
    QList<QWidget*> stops;
    if (root)
        collectStops(root, root, stops);
    return stops;
}

namespace {
class TabPreparer : public QObject {
public:
    TabPreparer(QWidget* widget, std::function<void(bool)> action) : QObject(widget), prepare(std::move(action)) {}
    std::function<void(bool)> prepare;
};
} // namespace

void setTabInReadingOrder(QLayout* row)
{
    if (row)
        row->setProperty(readingOrderProperty, true);
}

void setPreparesForTab(QWidget* widget, std::function<void(bool next)> prepare)
{
    if (widget)
        new TabPreparer(widget, std::move(prepare));
}

bool focusNextInLayoutOrder(QWidget* root, bool next)
{
    if (!root)
        return false;
    for (QObject* child : root->findChildren<QObject*>())
        if (auto* preparer = dynamic_cast<TabPreparer*>(child); preparer && static_cast<QWidget*>(child->parent())->isVisible())
            preparer->prepare(next);
    const QList<QWidget*> stops = tabStops(root);
    if (stops.isEmpty())
        return false;
    qsizetype index = -1;
    for (QWidget* w = QApplication::focusWidget(); w && index < 0 && w != root; w = w->parentWidget())
        index = stops.indexOf(w);
    const qsizetype count = stops.size();
    const qsizetype target = index < 0 ? (next ? 0 : count - 1) : (index + (next ? 1 : count - 1)) % count;
    // Tab moved it, even onto the control that had it (the only one): the ring shows.
    root->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    QWidget* stop = stops[target];
    stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    stop->update();
    // Brought into view in every scroll area it stands in, also when Tab came from outside the area (a
    // scroll area does this itself only for Tab within it).
    for (QWidget* w = stop->parentWidget(); w && !w->isWindow(); w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w))
            area->ensureWidgetVisible(stop);
    return true;
}

} // namespace ui
