#pragma once

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace testing_support {

// A tooltip as a person reads it.
struct ShownToolTip {
    QString text;          // as drawn: rich text is rendered first
    bool rich = false;     // whether the tooltip was drawn as rich text
    bool hasImage = false; // whether it drew an image (or another object) in the text
};

// Hovers `at` (in `window`'s coordinates): a help event goes through the application to the widget under
// the point, as the pointer resting there sends it, and the tooltip that shows is read off its label.
// Empty when none shows.
inline ShownToolTip hoverToolTip(QWidget* window, QPoint at)
{
    QToolTip::hideText();
    QWidget* target = window->childAt(at);
    if (!target)
        target = window;
    const QPoint local = target->mapFrom(window, at);
    QHelpEvent help(QEvent::ToolTip, local, target->mapToGlobal(local));
    QApplication::sendEvent(target, &help);
    if (!QToolTip::isVisible())
        return {};
    const QLabel* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            tip = qobject_cast<const QLabel*>(w);
    if (!tip)
        return {};
    ShownToolTip shown;
    shown.rich = tip->textFormat() == Qt::RichText || (tip->textFormat() == Qt::AutoText && Qt::mightBeRichText(tip->text()));
    if (!shown.rich) {
        shown.text = tip->text();
        return shown;
    }
    QTextDocument document;
    document.setHtml(tip->text());
    shown.text = document.toPlainText();
    shown.hasImage = shown.text.contains(QChar::ObjectReplacementCharacter);
    return shown;
}

// Hovers the middle of `widget`.
inline ShownToolTip hoverToolTip(QWidget* widget)
{
    QWidget* window = widget->window();
    return hoverToolTip(window, widget->mapTo(window, widget->rect().center()));
}

} // namespace testing_support
