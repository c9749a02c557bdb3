#pragma once

#include <memory>

class DisplayStore;
class StatusItem;

// The status item titled "Lumivo" with the "display" symbol; its panel shows the popover's root view
// for `store`, and its context menu is the popover's settings menu.
std::unique_ptr<StatusItem> makeMenuBarExtra(DisplayStore& store);
