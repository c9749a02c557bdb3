#pragma once

#include <QCoreApplication>
#include <QFont>
#include <QString>

// The widget's texts and fonts, shared by its views.
namespace widget {

inline QString widgetText(const char* source)
{
    return QCoreApplication::translate("LumivoWidget", source);
}

// Fonts in pixels, as the widget's sizes are.
inline QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

} // namespace widget
