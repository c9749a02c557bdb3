#pragma once

class ActionRuntime;

// Registers the display, input, contrast, volume and rotation actions with their entities.
void registerDisplayActions(ActionRuntime& runtime);
