#include "platform/GuiApplication.h"

#include "editors/ScheduleWidgets.h"

#include "panel/MenuRows.h"
#include "ui/Scheme.h"

#include <QActionGroup>
#include <QMenu>

namespace ScheduleWidgets {

namespace {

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

PopUpPicker::PopUpPicker(QWidget* parent) : QPushButton(parent)
{
    auto* menu = new QMenu(this);
    setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, &PopUpPicker::fillMenu);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
}

void PopUpPicker::setEntries(const QStringList& titles)
{
    if (titles == m_titles)
        return;
    m_titles = titles;
    setCurrentIndex(m_current < titles.size() ? m_current : -1);
}

void PopUpPicker::setCurrentIndex(int index)
{
    m_current = index >= 0 && index < m_titles.size() ? index : -1;
    setText(m_current >= 0 ? menuText(m_titles.at(m_current)) : QString());
    updateGeometry();
}

void PopUpPicker::choose(int index)
{
    if (index < 0 || index >= m_titles.size() || index == m_current)
        return;
    setCurrentIndex(index);
    Q_EMIT chosen(index);
}

void PopUpPicker::fillMenu()
{
    QMenu* menu = this->menu();
    qDeleteAll(menu->findChildren<QActionGroup*>(QString(), Qt::FindDirectChildrenOnly));
    menu->clear();
    auto* group = new QActionGroup(menu);
    for (int i = 0; i < m_titles.size(); ++i) {
        QAction* action = menu->addAction(menuText(m_titles.at(i)));
        action->setCheckable(true);
        action->setChecked(i == m_current);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, i] { choose(i); });
    }
}

} // namespace ScheduleWidgets

#include "moc_ScheduleWidgets.cpp"
