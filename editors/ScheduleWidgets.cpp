/*
 * Builds the small controls the schedule views share: plain-text labels coloured by tone, a
 * menu-button picker, and a tool button that cuts long titles short. Label colours are applied
 * again whenever the colour scheme changes. Both buttons keep the whole title as text(), which
 * their size hints measure, and paint a shortened copy computed from their current width. Each
 * keeps a tooltip with the whole title only while the drawn title is cut, checking again on
 * resize. The picker refills its menu each time the menu opens and reports a new choice through
 * chosen.
 */
#include "platform/GuiApplication.h"

#include "editors/ScheduleWidgets.h"

#include "panel/MenuRows.h"
#include "ui/ElidedLabel.h"
#include "ui/KeyboardFocus.h"
#include "ui/Menus.h"
#include "ui/Scheme.h"

#include <QActionGroup>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace ScheduleWidgets {

namespace {

// Only the label's WindowText role changes. It starts from the scheme's text colour, which primary
// keeps and secondary replaces with the scheme's secondary colour; the other two tones take fixed
// colours whatever the scheme.
void colourTone(QLabel* label, Tone tone)
{
    const ui::Palette colors = ui::palette(ui::currentColorScheme());
    QColor color = colors.text;
    switch (tone) {
    case Tone::primary:
        break;
    case Tone::secondary:
        color = colors.secondaryText;
        break;
    case Tone::orange:
        color = QColor(0xff, 0x95, 0x00);
        break;
    case Tone::red:
        color = QColor(0xff, 0x3b, 0x30);
        break;
    }
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

// The tone is stored as a property, so the scheme callback reads the latest tone rather than the
// one current when it was registered. The callback is registered once per label; later calls find
// toneFollowsScheme set and only recolour.
void setTone(QLabel* label, Tone tone)
{
    label->setProperty("tone", int(tone));
    if (label->property("toneFollowsScheme").toBool()) {
        colourTone(label, tone);
        return;
    }
    label->setProperty("toneFollowsScheme", true);
    ui::followSchemeColors(label, [label] { colourTone(label, Tone(label->property("tone").toInt())); });
}

// Plain text format keeps outside names from being read as rich text. The size is truncated to
// whole pixels, so 12.9 gives 12.
QLabel* label(const QString& text, double pixels, QFont::Weight weight, Tone tone, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = QApplication::font();
    font.setPixelSize(int(pixels));
    font.setWeight(weight);
    label->setFont(font);
    setTone(label, tone);
    return label;
}

// fillMenu runs on aboutToShow, so the menu reflects the titles and the choice at the moment it
// opens.
PopUpPicker::PopUpPicker(QWidget* parent) : QPushButton(parent)
{
    auto* menu = new QMenu(this);
    menu->setToolTipsVisible(true);
    setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, &PopUpPicker::fillMenu);
    ui::opensAtChosen(menu);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Enter opens the menu too, as Space does.
    ui::makeKeyboardButton(this);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
}

// An identical list returns early and keeps the choice. A new list keeps the current index only if
// it is still in range: index 3 with a new two-entry list becomes −1.
void PopUpPicker::setEntries(const QStringList& titles)
{
    if (titles == m_titles)
        return;
    m_titles = titles;
    setCurrentIndex(m_current < titles.size() ? m_current : -1);
}

// Any index outside 0 to size − 1 becomes −1. updateGeometry is needed because sizeHint depends on
// the chosen title.
void PopUpPicker::setCurrentIndex(int index)
{
    m_current = index >= 0 && index < m_titles.size() ? index : -1;
    showTitle();
    updateGeometry();
}

void PopUpPicker::setElideMode(Qt::TextElideMode mode)
{
    m_mode = mode;
    showTitle();
}

void PopUpPicker::setMaximumPreferredWidth(int width)
{
    m_maxPreferred = width;
    updateGeometry();
}

QString PopUpPicker::shownTitle() const
{
    if (m_current < 0)
        return {};
    // Whole until a layout gave the picker its width.
    const int room = testAttribute(Qt::WA_Resized) ? width() - chrome() : QWIDGETSIZE_MAX;
    // The room is the width minus what the style adds: for example, a 180-wide picker with 40 of
    // chrome leaves 140 for the text.
    return ui::elidedName(m_titles.at(m_current), fontMetrics(), room, m_mode);
}

bool PopUpPicker::isElided() const
{
    // This is false when nothing is chosen; otherwise the drawn text is compared with the whole
    // title on one line.
    return m_current >= 0 && shownTitle() != ui::singleLine(m_titles.at(m_current));
}

QSize PopUpPicker::sizeAround(int textWidth) const
{
    // As the push button measures itself, for text of the given width.
    QStyleOptionButton option;
    initStyleOption(&option);
    const QFontMetrics metrics = fontMetrics();
    int w = textWidth;
    if (menu())
        w += style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this);
    const int h = metrics.height();
    option.rect.setSize(QSize(w, h));
    // Room between the text and the menu's arrow.
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(w, h), this) + QSize(10, 0);
}

int PopUpPicker::chrome() const
{
    // Measured around a text wide enough that no least button width hides what the frame adds.
    constexpr int wide = 400;
    // For example, if sizeAround(400) is 450 wide, the chrome is 50.
    return sizeAround(wide).width() - wide;
}

QSize PopUpPicker::sizeHint() const
{
    const QString title = m_current >= 0 ? ui::singleLine(m_titles.at(m_current)) : QString();
    const QFontMetrics metrics = fontMetrics();
    QSize size = sizeAround(title.isEmpty() ? metrics.horizontalAdvance(QStringLiteral("XXXX")) : metrics.horizontalAdvance(title));
    // With a cap set, the width never exceeds the cap but never drops below minimumSizeHint. A
    // 320-wide title with cap 280 asks for 280; if the minimum is 300, it asks for 300.
    if (m_maxPreferred > 0)
        size.setWidth(std::min(size.width(), std::max(m_maxPreferred, minimumSizeHint().width())));
    return size;
}

QSize PopUpPicker::minimumSizeHint() const
{
    // A few letters and the ellipsis.
    const QFontMetrics metrics = fontMetrics();
    const int few = metrics.horizontalAdvance(QStringLiteral("…")) + 4 * metrics.averageCharWidth();
    const QSize least(chrome() + few, sizeAround(few).height());
    const QString title = m_current >= 0 ? ui::singleLine(m_titles.at(m_current)) : QString();
    const QSize whole = sizeAround(title.isEmpty() ? metrics.horizontalAdvance(QStringLiteral("XXXX")) : metrics.horizontalAdvance(title));
    // The width is the smaller of the chrome plus an ellipsis and four average letters, and the
    // whole title, so a short title asks for no more than it needs.
    return {std::min(least.width(), whole.width()), whole.height()};
}

void PopUpPicker::showTitle()
{
    // The button's own text is the whole title on one line; it is cut short where it is drawn.
    const QString text = m_current >= 0 ? menuText(ui::singleLine(m_titles.at(m_current))) : QString();
    if (text != this->text())
        setText(text);
    // A new title may be cut or whole at the same width, so the tooltip is checked again.
    syncToolTip();
    update();
}

void PopUpPicker::syncToolTip()
{
    const QString tip = isElided() ? ui::plainToolTip(m_titles.at(m_current)) : QString();
    if (tip != toolTip())
        setToolTip(tip);
}

void PopUpPicker::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    syncToolTip();
}

bool PopUpPicker::event(QEvent* event)
{
    // The tooltip is recomputed before QPushButton handles the event, so the tip shown matches the
    // current title and width.
    if (event->type() == QEvent::ToolTip)
        syncToolTip();
    return QPushButton::event(event);
}

void PopUpPicker::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Only the text differs from the standard push button drawing: the cut title replaces the
    // whole one.
    option.text = menuText(shownTitle());
    painter.drawControl(QStyle::CE_PushButton, option);
}

void PopUpPicker::choose(int index)
{
    // Out-of-range indexes and the current choice are ignored. The index is set before emitting,
    // so handlers that read currentIndex see the new choice.
    if (index < 0 || index >= m_titles.size() || index == m_current)
        return;
    setCurrentIndex(index);
    Q_EMIT chosen(index);
}

void PopUpPicker::fillMenu()
{
    QMenu* menu = this->menu();
    // QMenu::clear removes the actions but not the action group, which is a child of the menu, so
    // the group is deleted first to stop groups from piling up.
    qDeleteAll(menu->findChildren<QActionGroup*>(QString(), Qt::FindDirectChildrenOnly));
    menu->clear();
    auto* group = new QActionGroup(menu);
    const QFontMetrics metrics(menu->font());
    for (int i = 0; i < m_titles.size(); ++i) {
        const QString& title = m_titles.at(i);
        const QString shown = ui::elidedName(title, metrics, menuEntryWidth, m_mode);
        QAction* action = menu->addAction(menuText(shown));
        // The whole title becomes the tooltip only for entries cut to menuEntryWidth.
        if (shown != title)
            action->setToolTip(ui::plainToolTip(title));
        action->setCheckable(true);
        action->setChecked(i == m_current);
        group->addAction(action);
        // Each action captures its index, which stays valid because the menu is rebuilt from
        // m_titles every time it opens.
        connect(action, &QAction::triggered, this, [this, i] { choose(i); });
    }
}

ElidedToolButton::ElidedToolButton(QWidget* parent) : QToolButton(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedToolButton::setTitle(const QString& title)
{
    m_title = title;
    setText(menuText(ui::singleLine(title)));
    syncToolTip();
    updateGeometry();
}

QSize ElidedToolButton::sizeHint() const
{
    QSize size = QToolButton::sizeHint();
    if (m_maxPreferred > 0)
        size.setWidth(std::min(size.width(), std::max(m_maxPreferred, minimumSizeHint().width())));
    return size;
}

void ElidedToolButton::setMaximumPreferredWidth(int width)
{
    m_maxPreferred = width;
    updateGeometry();
}

QSize ElidedToolButton::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const QSize whole = QToolButton::sizeHint();
    const int few = metrics.horizontalAdvance(QStringLiteral("…")) + 4 * metrics.averageCharWidth();
    const int wholeText = metrics.horizontalAdvance(ui::singleLine(m_title));
    // The part of the text that could be cut is subtracted. With a 200-wide title, few of 40 and a
    // hint of 230, the minimum is 230 − 160 = 70. A title narrower than few subtracts nothing.
    return {whole.width() - std::max(0, wholeText - few), whole.height()};
}

QString ElidedToolButton::shownTitle() const
{
    const QFontMetrics metrics = fontMetrics();
    // What the button adds around its text, as it measures itself.
    const int chrome = QToolButton::sizeHint().width() - metrics.horizontalAdvance(ui::singleLine(m_title));
    const int room = testAttribute(Qt::WA_Resized) ? width() - chrome : QWIDGETSIZE_MAX;
    return ui::elidedName(m_title, metrics, room, Qt::ElideMiddle);
}

void ElidedToolButton::syncToolTip()
{
    // The tooltip holds the whole title only while the drawn title differs from it on one line.
    const QString tip = shownTitle() != ui::singleLine(m_title) ? ui::plainToolTip(m_title) : QString();
    if (tip != toolTip())
        setToolTip(tip);
}

void ElidedToolButton::resizeEvent(QResizeEvent* event)
{
    QToolButton::resizeEvent(event);
    // A new width may cut the title or restore it.
    syncToolTip();
}

void ElidedToolButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text = menuText(shownTitle());
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

} // namespace ScheduleWidgets

#include "moc_ScheduleWidgets.cpp"
