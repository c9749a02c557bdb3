#include "platform/GuiApplication.h"

#include "Snapshots.h"

#include "panel/ActionButton.h"
#include "panel/MenuRows.h"
#include "panel/NeoSlider.h"
#include "panel/SteppedSlider.h"
#include "ui/Scheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <array>

namespace {

// A plain window in the scheme's colours, as wide as the popover's content.
std::unique_ptr<QWidget> sheet()
{
    auto window = std::make_unique<QWidget>();
    window->setPalette(ui::qtPalette(ui::currentColorScheme()));
    window->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    return window;
}

QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Action buttons dark and lit, plain and outlined.
snapshots::Snapshot smallViews()
{
    auto window = sheet();
    auto* column = static_cast<QVBoxLayout*>(window->layout());

    ActionButtonOptions outlined = ActionButtonOptions::menuLabel(QStringLiteral("More"), QStringLiteral("ellipsis"));
    outlined.includeStyledBorder = true;
    ActionButtonOptions copy = outlined;
    copy.title = QStringLiteral("Copy");
    copy.image = QStringLiteral("rectangle.on.rectangle");
    copy.activeTitle = QStringLiteral("Copied");
    copy.activeImage = QStringLiteral("checkmark");

    const std::array<std::pair<const char*, ActionButtonOptions>, 4> rows{{
        {"Menu label", ActionButtonOptions::menuLabel(QStringLiteral("Visible in Menu"), QStringLiteral("eye"))},
        {"Without symbol", ActionButtonOptions::menuLabel(QStringLiteral("Help & Support"))},
        {"Outlined", outlined},
        {"Lit title and symbol", copy},
    }};
    for (const auto& [name, options] : rows) {
        column->addWidget(caption(QString::fromUtf8(name)));
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* dark = new ActionButton(options);
        auto* lit = new ActionButton(options);
        row->addWidget(dark);
        row->addWidget(lit);
        row->addStretch();
        column->addLayout(row);
        // Without an action a click keeps the button lit for 0.75 s, longer than rendering takes.
        lit->click();
    }
    window->setFixedWidth(312);
    window->adjustSize();
    QWidget* view = window.get();
    return {view, snapshots::keep(std::move(window))};
}

// The rows the card's menus are made of, in an open menu.
snapshots::Snapshot menuRows()
{
    auto menu = std::make_unique<QMenu>();
    // A menu is a window of its own: it takes the scheme's colours like every other window.
    menu->setPalette(ui::qtPalette(ui::currentColorScheme()));
    addMenuRow(menu.get(), ContextMenuItem{QStringLiteral("Presets"), QStringLiteral("bookmark.circle"), [] {}});
    addMenuRow(menu.get(), ContextMenuItem{QStringLiteral("Schedules"), QStringLiteral("calendar.badge.clock"), [] {}});
    menu->addSeparator();
    addMenuRow(menu.get(), CheckedMenuItem{QStringLiteral("1920 × 1080"), true, [] {}});
    addMenuRow(menu.get(), CheckedMenuItem{QStringLiteral("1280 × 720"), false, [] {}});
    // A name from outside, shown as it is.
    addMenuRow(menu.get(), CheckedMenuItem{QStringLiteral("Tom & Jerry's <b>TV</b>"), false, [] {}});
    menu->popup(QPoint(40, 40));
    QWidget* view = menu.get();
    return {view, snapshots::keep(std::move(menu))};
}

// The sliders of a card: idle, while dragging (number to the right of the knob, then inside the fill),
// the volume symbol filling with the level, extra brightness and the stepper.
snapshots::Snapshot sliders()
{
    struct Sliders {
        std::array<int, 6> values{0, 23, 64, 50, 100, 70};
        std::unique_ptr<QWidget> window = sheet();
    };
    auto owner = std::make_unique<Sliders>();
    auto* column = static_cast<QVBoxLayout*>(owner->window->layout());
    const auto bind = [&owner](int index) {
        int* value = &owner->values[size_t(index)];
        return IntBinding{[value] { return *value; }, [value](int v) { *value = v; }};
    };
    constexpr int width = 288;
    const struct {
        const char* caption;
        const char* symbol;
        int index;
        bool dragging;
    } rows[] = {
        {"Brightness, idle at 0", "sun.max", 0, false},
        {"Dragging at 23", "sun.max", 1, true},
        {"Dragging at 64", "circle.lefthalf.filled", 2, true},
        {"Volume at 50", "speaker.wave.2", 3, false},
        {"Volume at 100", "speaker.wave.2", 4, false},
    };
    for (const auto& row : rows) {
        column->addWidget(caption(QString::fromUtf8(row.caption)));
        auto* slider = new NeoSlider(bind(row.index), QString::fromUtf8(row.symbol), true, true);
        slider->setFixedWidth(width);
        column->addWidget(slider);
        if (row.dragging)
            slider->model().dragChanged((owner->values[size_t(row.index)] + 0.5) * width / 100.0, width);
    }
    column->addWidget(caption(QStringLiteral("Extra brightness at 70")));
    auto* ultra = new UltraBrightSlider(bind(5), QStringLiteral("sun.max.circle.fill"));
    ultra->setFixedWidth(width);
    column->addWidget(ultra);
    column->addWidget(caption(QStringLiteral("Stepped volume")));
    auto* stepper = new SteppedSlider(QStringLiteral("speaker.wave.2"), [] {}, [] {});
    stepper->setFixedWidth(width);
    column->addWidget(stepper);

    owner->window->adjustSize();
    QWidget* view = owner->window.get();
    return {view, snapshots::keep(std::move(owner))};
}

} // namespace

LUMIVO_SNAPSHOT("small-views", smallViews);
LUMIVO_SNAPSHOT("menu-rows", menuRows);
LUMIVO_SNAPSHOT("sliders", sliders);
