#pragma once

// Puts the "Presets" and "All Displays" sections into the popover.
void installPopoverSections();
