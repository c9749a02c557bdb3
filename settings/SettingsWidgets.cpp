/*
 * Shared building blocks of the settings surfaces: scheme-following labels, rows that paint hover,
 * selection and a focus ring, a ListView with a keyboard-driven current row, and a NavigationStack
 * of pages. The stack's root never pops. Path pages carry a value and mirror the navigation path
 * through syncPath; link pages carry a group without a value, and popLinkPages removes them along
 * with plain pushed pages. Rows reach their container through navigationHostFor, and the list's
 * scroll area is its single Tab stop, with a search field in its headers forwarding Down and Enter
 * to it.
 */
#include "platform/GuiApplication.h"

#include "settings/SettingsWidgets.h"

#include "platform/Defaults.h"
#include "platform/KeyEvents.h"
#include "platform/Screens.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace settings {

namespace {

// Set on a selected row's labels: their colours are the row's, on the accent.
constexpr const char* onSelectionProperty = "onSelection";

// Takes the colour by value and returns the changed copy.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(alpha);
    return color;
}

void paintRowBackground(QWidget* row, bool selected, bool hovered, bool ringed)
{
    // A row that is idle paints nothing, so the list's backdrop shows through.
    if (!selected && !hovered && !ringed)
        return;
    QPainter painter(row);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset one pixel at each side so adjacent fills do not touch the edge.
    const QRectF frame = QRectF(row->rect()).adjusted(1, 0, -1, 0);
    // The keyboard's row wears the ring at its edge; a selected one keeps its fill inside the ring, apart from it.
    const QRectF fill = ringed && selected ? frame.adjusted(3, 3, -3, -3) : frame;
    QPainterPath path;
    // Radius 4 for a fill inside the ring, 6 otherwise.
    path.addRoundedRect(fill, ringed && selected ? 4 : 6, ringed && selected ? 4 : 6);
    const ui::Palette colours = ui::palette(ui::currentColorScheme());
    // A selected row fills with the accent; a row that is only hovered or ringed gets the text
    // colour at 6% alpha.
    painter.fillPath(path, selected ? colours.accent : withAlpha(colours.text, 0.06));
    if (ringed)
        ui::paintFocusRing(painter, frame.adjusted(1, 1, -1, -1), 6);
}

} // namespace

qreal pixelRatio()
{
    // Widgets not yet on screen report 1; the screens tell what they will be drawn at.
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

QLabel* warningSymbol(int side, QWidget* parent)
{
    auto* symbol = new QLabel(parent);
    // The symbol is always drawn at 20 pixels; side only sets the size of its label.
    symbol->setPixmap(ui::symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 20, QColor(0xff, 0x95, 0x00), pixelRatio()));
    symbol->setFixedSize(side, side);
    return symbol;
}

QPushButton* openAccessibilitySettingsButton(QWidget* parent)
{
    auto* open = new QPushButton(QObject::tr("Open Settings"), parent);
    // Not an auto-default button, so Return in a surrounding dialog does not press it.
    open->setAutoDefault(false);
    QFont small = open->font();
    small.setPixelSize(11);
    open->setFont(small);
    QObject::connect(open, &QPushButton::clicked, open, [] {
        // True means some settings window was opened, and nothing more is needed.
        if (platform::accessibility::openSettings())
            return;
        // Nothing opened: the user is told rather than left waiting for a window.
        platform::alerts::Alert alert;
        alert.style = platform::alerts::Style::informational;
        alert.messageText = QObject::tr("No Accessibility Settings Found");
        alert.informativeText = QObject::tr("Lumivo found no accessibility settings it can open on this desktop (it "
                                            "opens those of GNOME, KDE, Xfce, MATE and Cinnamon). Open your system's "
                                            "Accessibility settings yourself and make sure Lumivo is allowed.");
        alert.buttons = {QObject::tr("OK")};
        platform::alerts::runModal(alert);
    });
    return open;
}

QString writeRefusedTitle()
{
    return QObject::tr("Your change could not be saved");
}

QString writeRefusedDetail()
{
    return QObject::tr("Lumivo cannot write its settings file (%1). Check that the file and its folder can be written, "
                       "then try again.")
        .arg(platform::DefaultsDomain::standard().filePath());
}

QWidget* writeRefusedNotice(QWidget* parent)
{
    auto* notice = new QWidget(parent);
    notice->setObjectName(QStringLiteral("WriteRefusedNotice"));
    auto* row = new QHBoxLayout(notice);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(12);
    // Top-aligned, so the symbol stays beside the title when the text wraps.
    row->addWidget(warningSymbol(22, notice), 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    QLabel* title = plainText(writeRefusedTitle(), 12, TextRole::primary, QFont::Medium, notice);
    title->setObjectName(QStringLiteral("WriteRefusedTitle"));
    title->setWordWrap(true);
    words->addWidget(title);
    QLabel* detail = plainText(writeRefusedDetail(), 11, TextRole::secondary, QFont::Normal, notice);
    detail->setObjectName(QStringLiteral("WriteRefusedDetail"));
    detail->setWordWrap(true);
    words->addWidget(detail);
    row->addLayout(words, 1);
    return notice;
}

SettingsNavigationHost* navigationHostFor(QWidget* widget)
{
    // Walks from the widget up through its parents. dynamic_cast is needed because the host is an
    // interface mixed into the containers, not a QObject. With no host on the chain, the result is
    // null and a link row does nothing.
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* host = dynamic_cast<SettingsNavigationHost*>(w))
            return host;
    return nullptr;
}

QColor roleColor(TextRole role)
{
    const ui::Palette colours = ui::palette(ui::currentColorScheme());
    switch (role) {
    case TextRole::primary:
        return colours.text;
    case TextRole::secondary:
        return colours.secondaryText;
    }
    // Reached only for a value outside the enum.
    return colours.text;
}

QLabel* plainText(const QString& text, int pixelSize, TextRole role, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text, so a title containing markup-like characters shows literally.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    ui::followSchemeColors(label, [label, role] {
        // While a selected row owns the label's colour, a scheme change must not overwrite it with
        // the role colour.
        if (label->property(onSelectionProperty).toBool())
            return;
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, roleColor(role));
        label->setPalette(palette);
    });
    return label;
}

QWidget* settingsLabel(const QString& title, const std::optional<QString>& icon, QWidget* parent)
{
    auto* label = new QWidget(parent);
    label->setObjectName(QStringLiteral("SettingsLabel"));
    auto* layout = new QHBoxLayout(label);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (icon) {
        auto* symbol = new QLabel(label);
        symbol->setObjectName(QStringLiteral("SettingsLabelSymbol"));
        // colourLabels reads this property to redraw the symbol in the selection colour.
        symbol->setProperty("symbol", *icon);
        ui::followSchemeColors(symbol, [symbol, name = *icon] {
            if (!symbol->property(onSelectionProperty).toBool())
                symbol->setPixmap(ui::symbolPixmap(name, 16, roleColor(TextRole::primary), pixelRatio()));
        });
        // A 16-pixel symbol centred in an 18-pixel box.
        symbol->setFixedSize(18, 18);
        symbol->setAlignment(Qt::AlignCenter);
        layout->addWidget(symbol);
    }
    QLabel* text = plainText(title, 13, TextRole::primary, QFont::Normal, label);
    text->setObjectName(QStringLiteral("SettingsLabelTitle"));
    layout->addWidget(text, 1);
    return label;
}

QWidget* chevron(QWidget* parent)
{
    auto* symbol = new QLabel(parent);
    symbol->setObjectName(QStringLiteral("Chevron"));
    ui::followSchemeColors(symbol, [symbol] {
        // Redrawn on each scheme change, in the secondary colour at 70% alpha.
        symbol->setPixmap(ui::symbolPixmap(QStringLiteral("chevron.right"), 10, withAlpha(roleColor(TextRole::secondary), 0.7), pixelRatio()));
    });
    symbol->setFixedSize(12, 12);
    return symbol;
}

// ---- Rows ----------------------------------------------------------------------------------------

HoverRow::HoverRow(QWidget* label, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(6);
    // The row takes ownership of the label, which gets all the width the chevron leaves.
    label->setParent(this);
    layout->addWidget(label, 1);
    setMinimumHeight(30);
    setCursor(Qt::PointingHandCursor);
    // Hover handling lets enterEvent and leaveEvent track the pointer for painting.
    setAttribute(Qt::WA_Hover);
}

void HoverRow::setCurrent(bool current, bool ringed)
{
    // Repaints only when the current or ringed state actually changes.
    if (current == m_current && ringed == m_ringed)
        return;
    m_current = current;
    m_ringed = ringed;
    update();
}

void HoverRow::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void HoverRow::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

bool HoverRow::isClick(QMouseEvent* event, const QWidget* row)
{
    // Only a left-button release inside the row counts, so pressing and then dragging off the row
    // cancels.
    return event->button() == Qt::LeftButton && row->rect().contains(event->position().toPoint());
}

SelectableRow::SelectableRow(const QString& tag, QWidget* label, QWidget* parent)
    : HoverRow(label, parent)
    , m_tag(tag)
{
    setObjectName(QStringLiteral("SelectableRow"));
    // The row's colours go first; its labels then keep them while it is selected.
    ui::followSchemeColors(this, [this] {
        if (m_selected)
            colourLabels();
    });
}

void SelectableRow::setSelected(bool selected)
{
    // Unchanged selection skips the relabelling.
    if (m_selected == selected)
        return;
    m_selected = selected;
    colourLabels();
    update();
}

void SelectableRow::colourLabels()
{
    // The selected row's text and symbol are drawn in the accent's text colour.
    const QColor colour = m_selected ? ui::filledAccentText() : roleColor(TextRole::primary);
    for (QLabel* label : findChildren<QLabel*>()) {
        // The property tells the labels' scheme callbacks to leave them alone while selected, and
        // to resume once the row is deselected.
        label->setProperty(onSelectionProperty, m_selected);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
        // Only symbol labels carry this property; their pixmap is redrawn in the new colour.
        const QVariant symbol = label->property("symbol");
        if (symbol.isValid())
            label->setPixmap(ui::symbolPixmap(symbol.toString(), 16, colour, pixelRatio()));
    }
    update();
}

void SelectableRow::paintEvent(QPaintEvent*)
{
    paintRowBackground(this, m_selected, isHovered(), isRinged());
}

void SelectableRow::mouseReleaseEvent(QMouseEvent* event)
{
    // SidebarContainer connects this signal to select.
    if (isClick(event, this))
        Q_EMIT chosen(m_tag);
}

LinkRow::LinkRow(QWidget* label, Action action, bool withChevron, QWidget* parent)
    : HoverRow(label, parent)
    , m_action(std::move(action))
{
    setObjectName(QStringLiteral("LinkRow"));
    // layout() is the row's QHBoxLayout, so the chevron goes after the stretching label, at the
    // right edge.
    if (withChevron)
        static_cast<QHBoxLayout*>(layout())->addWidget(chevron(this));
}

void LinkRow::activate()
{
    // Needs both a host and an action; otherwise the row does nothing.
    if (SettingsNavigationHost* host = navigationHostFor(this); host && m_action)
        m_action(*host);
}

void LinkRow::paintEvent(QPaintEvent*)
{
    // A link row is never drawn as selected, only hovered or ringed.
    paintRowBackground(this, false, isHovered(), isRinged());
}

void LinkRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (isClick(event, this))
        activate();
}

QWidget* sectionView(QWidget* header, QWidget* body, const std::optional<QString>& footer)
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("SettingsSection"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(4);
    if (header) {
        // Keeps a name the caller set, and otherwise names the header generically.
        header->setObjectName(header->objectName().isEmpty() ? QStringLiteral("SectionHeader") : header->objectName());
        layout->addWidget(header);
    }
    if (body) {
        // In line with the header's and the footer's text.
        auto* inset = new QVBoxLayout;
        inset->setContentsMargins(10, 0, 10, 0);
        inset->addWidget(body);
        layout->addLayout(inset);
    }
    if (footer) {
        QLabel* text = plainText(*footer, 11, TextRole::secondary, QFont::Normal, section);
        text->setObjectName(QStringLiteral("SectionFooter"));
        text->setWordWrap(true);
        text->setContentsMargins(10, 0, 10, 0);
        layout->addWidget(text);
    }
    return section;
}

// ---- List ----------------------------------------------------------------------------------------

// The scrolling rows: the list's one Tab stop, which moves the current row.
class ListView::Rows final : public QScrollArea {
public:
    explicit Rows(ListView* list) : QScrollArea(list), m_list(list) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The keypad modifier is ignored so keypad arrows work. A key with any other modifier goes
        // to the scroll area.
        if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            bool handled = false;
            switch (event->key()) {
            case Qt::Key_Up:
                handled = m_list->moveCurrent(-1);
                break;
            case Qt::Key_Down:
                handled = m_list->moveCurrent(1);
                break;
            case Qt::Key_Home:
                // A step far past either end, which moveCurrent clamps. For example, with 5 rows
                // and the third current, End gives clamp(2 + step, 0, 4) = 4.
                handled = m_list->moveCurrent(std::numeric_limits<int>::min() / 2);
                break;
            case Qt::Key_End:
                handled = m_list->moveCurrent(std::numeric_limits<int>::max() / 2);
                break;
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Space:
                // Handled only when a row is current. An auto-repeated key is consumed without
                // activating again.
                handled = bool(m_list->m_current);
                if (handled && !event->isAutoRepeat())
                    m_list->activateCurrent();
                break;
            default:
                break;
            }
            if (handled) {
                // The keys are at work here: the current row shows its ring from now on.
                if (!window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
                    window()->setAttribute(Qt::WA_KeyboardFocusChange);
                    m_list->showCurrent();
                }
                event->accept();
                return;
            }
        }
        // Unhandled keys, such as Page Up, scroll as usual.
        QScrollArea::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QScrollArea::focusInEvent(event);
        // Entering the rows with no current row picks the selected row, or else the first.
        if (!m_list->m_current)
            m_list->m_current = m_list->firstRow();
        m_list->showCurrent();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QScrollArea::focusOutEvent(event);
        // Recomputes the ring, so it goes away with the focus.
        m_list->showCurrent();
    }

private:
    ListView* m_list;
};

ListView::ListView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SettingsList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_headers = new QVBoxLayout;
    m_headers->setContentsMargins(10, 10, 10, 6);
    layout->addLayout(m_headers);
    m_scroll = new Rows(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(8, 4, 8, 8);
    column->setSpacing(0);
    // The stretch keeps rows at the top; setContent inserts content at index 0, above it.
    column->addStretch(1);
    m_scroll->setWidget(holder);
    // Whatever the list stands on shows through (the scroll area turns filling on).
    holder->setAutoFillBackground(false);
}

void ListView::addHeader(QWidget* header)
{
    m_headers->addWidget(header);
    // Only a line edit gets the filter that forwards Down and Enter to the rows.
    if (qobject_cast<QLineEdit*>(header))
        header->installEventFilter(this);
}

QList<HoverRow*> ListView::rows() const
{
    if (!m_content)
        return {};
    QList<HoverRow*> rows;
    // Hidden rows are skipped. findChildren follows creation order, not layout, so rows are sorted
    // by their y within the content; stable_sort keeps child order for equal y.
    for (HoverRow* row : m_content->findChildren<HoverRow*>())
        if (!row->isHidden())
            rows.append(row);
    std::stable_sort(rows.begin(), rows.end(), [this](const HoverRow* a, const HoverRow* b) {
        return a->mapTo(m_content, QPoint()).y() < b->mapTo(m_content, QPoint()).y();
    });
    return rows;
}

QWidget* ListView::rowsFocusWidget() const
{
    return m_scroll;
}

HoverRow* ListView::firstRow() const
{
    const QList<HoverRow*> all = rows();
    for (HoverRow* row : all)
        if (auto* selectable = qobject_cast<SelectableRow*>(row); selectable && selectable->isSelected())
            return row;
    // With no rows, value(0) gives null.
    return all.value(0);
}

void ListView::setCurrentRow(HoverRow* row)
{
    m_current = row;
    showCurrent();
}

void ListView::showCurrent()
{
    // The ring decision is made once and applied to every row.
    const bool ringed = ui::showsFocusRing(m_scroll);
    for (HoverRow* row : rows())
        row->setCurrent(row == m_current, ringed);
    // Scrolls only while the rows have focus, so a change made by the mouse or by code does not
    // move the view.
    if (m_current && m_scroll->hasFocus())
        m_scroll->ensureWidgetVisible(m_current, 0, 0);
}

bool ListView::moveCurrent(int step)
{
    const QList<HoverRow*> all = rows();
    if (all.isEmpty())
        return false;
    // A current row that is no longer listed gives -1: Down then starts at the first row and Up at
    // the last.
    const qsizetype index = all.indexOf(m_current.data());
    const qsizetype last = all.size() - 1;
    const qsizetype target = index < 0 ? (step > 0 ? 0 : last) : std::clamp<qsizetype>(index + step, 0, last);
    HoverRow* row = all[target];
    setCurrentRow(row);
    // Rows that choose on move activate when the arrows land on them; a step clamped at an end
    // does not activate again.
    if (row->choosesOnMove() && index != target)
        row->activate();
    return true;
}

void ListView::activateCurrent()
{
    if (HoverRow* row = m_current)
        row->activate();
}

bool ListView::eventFilter(QObject* watched, QEvent* event)
{
    // The search field hands the keys that mean "the results" to the rows.
    if (event->type() == QEvent::KeyPress && m_headers->indexOf(static_cast<QWidget*>(watched)) >= 0) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QList<HoverRow*> all = rows();
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        // Down moves focus from the field into the rows, but only when there are rows to go to.
        if (plain && key->key() == Qt::Key_Down && !all.isEmpty()) {
            window()->setAttribute(Qt::WA_KeyboardFocusChange);
            // The open pane's row, as Tab into the rows starts there; the next Down goes on from it.
            m_current = firstRow();
            m_scroll->setFocus(Qt::ShortcutFocusReason);
            showCurrent();
            return true;
        }
        // Return from the field activates the current row, or the first one. This applies only to
        // lists whose first row does not choose on move. The key is consumed even when
        // auto-repeated.
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !all.isEmpty()
            && !all.first()->choosesOnMove()) {
            if (!key->isAutoRepeat())
                (m_current ? m_current.data() : all.first())->activate();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ListView::setBackdrop(const QColor& fill, const QColor& edge)
{
    m_fill = fill;
    m_edge = edge;
    update();
}

void ListView::paintEvent(QPaintEvent*)
{
    // Until a backdrop is set, the list paints nothing and is transparent.
    if (!m_fill.isValid())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), m_fill);
    // The one-pixel edge runs down the right side.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), m_edge);
}

void ListView::setContent(QWidget* content)
{
    auto* column = static_cast<QVBoxLayout*>(m_scroll->widget()->layout());
    if (m_content) {
        column->removeWidget(m_content);
        m_content->hide();
        // A row of the old content may be what is running now.
        m_content->deleteLater();
    }
    m_content = content;
    // The old rows are going, so the current row is reset.
    m_current = nullptr;
    if (content) {
        column->insertWidget(0, content);
        // Inserted at index 0, above the column's stretch.
        content->show();
    }
    // Rows that come while the list has the focus start from the selected pane, or the first row.
    if (m_scroll->hasFocus())
        m_current = firstRow();
    // Refreshes every row's current and ring state for the new rows.
    showCurrent();
}

// ---- Navigation stack ----------------------------------------------------------------------------

NavigationStack::NavigationStack(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("NavigationStack"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("NavigationBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 14, 16, 10);
    barLayout->setSpacing(8);
    m_backButton = new QToolButton(bar);
    m_backButton->setObjectName(QStringLiteral("BackButton"));
    m_backButton->setAutoRaise(true);
    m_backButton->setIcon(ui::symbolIcon(QStringLiteral("chevron.backward")));
    m_backButton->setToolTip(tr("Back"));
    m_backButton->hide();
    connect(m_backButton, &QToolButton::clicked, this, [this] { back(); });
    barLayout->addWidget(m_backButton);
    m_title = plainText(QString(), 20, TextRole::primary, QFont::Bold, bar);
    m_title->setObjectName(QStringLiteral("NavigationTitle"));
    barLayout->addWidget(m_title, 1);
    layout->addWidget(bar);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);
    // The stack always holds a root page at the front; this blank page stands until setRoot
    // replaces it.
    m_pages.push_back({QString(), new QWidget, std::nullopt});
    m_stack->addWidget(m_pages.front().widget);
    showTop();
}

void NavigationStack::setRoot(const QString& title, QWidget* page)
{
    Page& root = m_pages.front();
    QWidget* old = root.widget;
    // The root never carries a path value, so popLinkPages and syncPath never remove it.
    root = {title, page, std::nullopt};
    // The new page is inserted before the old one is removed, so the stacked widget is never left
    // without a root.
    m_stack->insertWidget(0, page);
    m_stack->removeWidget(old);
    old->hide();
    old->deleteLater();
    showTop();
}

QWidget* NavigationStack::root() const
{
    return m_pages.front().widget;
}

QWidget* NavigationStack::currentPage() const
{
    // The back of m_pages is the top of the stack.
    return m_pages.back().widget;
}

QString NavigationStack::currentTitle() const
{
    return m_pages.back().title;
}

void NavigationStack::push(Page page)
{
    m_stack->addWidget(page.widget);
    m_pages.push_back(std::move(page));
    showTop();
}

void NavigationStack::pushPage(const QString& title, QWidget* page)
{
    push({title, page, std::nullopt});
}

void NavigationStack::pushGroupPage(const SettingsGroupConfiguration& group, QWidget* page)
{
    // A link page records its group but no value, so syncPath skips it and popLinkPages removes
    // it.
    push({group.title, page, std::nullopt, group});
}

std::optional<SettingsGroupConfiguration> NavigationStack::linkGroup() const
{
    // The group is returned only when showsLinkPage reports a link page on top.
    return showsLinkPage() ? m_pages.back().group : std::nullopt;
}

void NavigationStack::popTop()
{
    // The root is never popped.
    if (m_pages.size() < 2)
        return;
    QWidget* widget = m_pages.back().widget;
    m_pages.pop_back();
    m_stack->removeWidget(widget);
    widget->hide();
    // Hidden and deleted later, since the page may hold what is running now.
    widget->deleteLater();
}

void NavigationStack::popLinkPages()
{
    // Pops from the top while the top page has no value, stopping at a path page or at the root.
    while (m_pages.size() > 1 && !m_pages.back().value)
        popTop();
    showTop();
}

void NavigationStack::syncPath(const NavigationPath& path)
{
    // The longest run of path pages that still matches the path stays; what lies above it goes.
    size_t matching = 0;
    size_t firstMismatch = m_pages.size();
    // For example, pages [root, A, link L, B] with path [A, C]: A matches (matching = 1), L is
    // skipped, and B does not match C (firstMismatch = 3). B is popped; then, since matching 1 <
    // 2, L goes too and C is pushed, leaving [root, A, C]. Pages [root, A, B] with path [A] pop
    // only B.
    for (size_t i = 1; i < m_pages.size(); ++i) {
        if (!m_pages[i].value)
            continue;
        if (matching < size_t(path.size()) && *m_pages[i].value == path[qsizetype(matching)]) {
            ++matching;
            continue;
        }
        firstMismatch = i;
        break;
    }
    while (m_pages.size() > firstMismatch)
        popTop();
    if (matching < size_t(path.size())) {
        // New path pages go above the path pages, under nothing else.
        while (m_pages.size() > 1 && !m_pages.back().value)
            popTop();
        for (qsizetype i = qsizetype(matching); i < path.size(); ++i) {
            // Without a destination, a path page is an empty widget.
            QWidget* page = m_destination ? m_destination(path[i]) : new QWidget;
            push({path[i].title, page, path[i]});
        }
    }
    showTop();
}

void NavigationStack::back()
{
    if (m_pages.size() < 2)
        return;
    // A path page on top is left by shortening the path through the binding. The explicit syncPath
    // then pops the page, whatever the owner has already redrawn.
    if (m_pages.back().value && m_path.get && m_path.set) {
        NavigationPath path = m_path.get();
        if (!path.isEmpty()) {
            path.removeLast();
            m_path.set(path);
            syncPath(m_path.get());
            return;
        }
    }
    // Link and plain pages, or a path page without a usable binding or path, are popped directly.
    popTop();
    showTop();
}

void NavigationStack::showTop()
{
    m_stack->setCurrentWidget(m_pages.back().widget);
    m_title->setText(m_pages.back().title);
    // The back button shows only above the root; topChanged lets the sidebar move its highlight.
    m_backButton->setVisible(m_pages.size() > 1);
    Q_EMIT topChanged();
}

QWidget* noResultsView(const QString& searchText)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("NoResults"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 40, 12, 12);
    layout->setSpacing(8);
    auto* symbol = new QLabel(page);
    ui::followSchemeColors(symbol, [symbol] {
        symbol->setPixmap(ui::symbolPixmap(QStringLiteral("magnifyingglass"), 36, roleColor(TextRole::secondary), pixelRatio()));
    });
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);
    // The query appears in the title as typed; the label shows plain text.
    QLabel* title = plainText(QObject::tr("No Results for \"%1\"").arg(searchText), 15, TextRole::primary, QFont::Bold, page);
    title->setObjectName(QStringLiteral("NoResultsTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    layout->addWidget(title);
    QLabel* description = plainText(QObject::tr("Check the spelling or try a different search"), 12, TextRole::secondary,
                                    QFont::Normal, page);
    description->setObjectName(QStringLiteral("NoResultsDescription"));
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    layout->addWidget(description);
    // The stretch keeps the message near the top of the page.
    layout->addStretch(1);
    return page;
}

} // namespace settings

#include "moc_SettingsWidgets.cpp"
