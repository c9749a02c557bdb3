#pragma once

// Shows the platform's modal alerts as real dialogs.
void installAlertPresenter();
