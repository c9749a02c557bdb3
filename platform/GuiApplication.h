#pragma once

// Include this instead of <QApplication> or <QGuiApplication>, before any header that declares
// Display: Qt's X11 native interface declares a global `Display` type that clashes with ours.
// We never use that interface, so its type is given another name here.
#define Display QtX11NativeDisplay
#include <QApplication>
#undef Display
