#pragma once

#include "platform/Screens.h"

#include <memory>

class QMessageBox;

// The dialog that shows `alert`: its message and informative texts as plain text (they may carry names
// from outside) that wraps also inside a long name, its buttons in order, and the alert's default
// button as the one Return presses.
std::unique_ptr<QMessageBox> makeAlertBox(const platform::alerts::Alert& alert);

// Shows the platform's modal alerts as real dialogs, in front of the window that asked for them.
void installAlertPresenter();
