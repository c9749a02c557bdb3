/*
 * Fills RootView's shared hooks with factories, so the popover builds a PresetsContainerView and a
 * GlobalControlsView under the parent it passes.
 */
#include "app/PopoverSections.h"

#include "app/GlobalControlsView.h"
#include "app/PresetsSection.h"
#include "app/RootView.h"

void installPopoverSections()
{
    PopoverHooks& hooks = RootView::hooks();
    hooks.makePresetsSection = [](QWidget* parent) -> QWidget* { return new PresetsContainerView(parent); };
    hooks.makeGlobalControls = [](QWidget* parent) -> QWidget* { return new GlobalControlsView(parent); };
}
