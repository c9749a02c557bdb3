#pragma once

class ActionRuntime;

// Registers the preset, schedule and sync actions with the preset and schedule entities.
void registerPresetActions(ActionRuntime& runtime);
