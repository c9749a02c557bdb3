// What view tests read besides the headers of every test.
#pragma once

#include "platform/GuiApplication.h"

#include "Precompiled.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
