#pragma once

class QAction;
class QMenu;

namespace ui {

// A picker's menu opens with its chosen entry highlighted, as a pop-up button's does, so the arrow keys
// start from it. `markChosen` marks an entry that shows its choice by a symbol rather than a check
// (a checked entry counts as chosen by itself).
void markChosen(QAction* action);
// Each time `menu` opens, its first chosen entry is highlighted. Call it after whatever fills the menu as
// it opens is connected.
void opensAtChosen(QMenu* menu);

} // namespace ui
