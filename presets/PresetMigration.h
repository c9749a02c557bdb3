#pragma once

// Converts presets stored in the 1.2 format into quick presets of the current format, once per user.
// A list in which any record already carries a key of the current format is left as it is; records
// that do not read as the 1.2 format are kept unchanged. Main thread, at launch.
void migratePresetsFromVersion1_2To1_3();
