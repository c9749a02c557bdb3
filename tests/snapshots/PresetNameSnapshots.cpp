#include "platform/GuiApplication.h"

#include "Snapshots.h"

#include "app/FloatingPanel.h"
#include "app/PresetsSection.h"
#include "app/StatusItem.h"
#include "core/DisplayStore.h"
#include "presets/PresetStore.h"
#include "presets/StoredPresets.h"

#include <QMenu>

#include <string>

namespace {

// Names that hold a right-to-left override, a joiner, a mark and right-to-left script: each shows on its
// own, without turning the text around it.
const std::vector<std::pair<const char*, bool>> bidiPresetNames = {
    {"Night", false},
    {"\u202E" "gnidaeR late", false},
    {"Late\u200DNight \u200E(desk)", true},
    {"\u05DC\u05D9\u05DC\u05D4 Night 2", false},
    {"Movie & Games", true},
};

// `words` said again and again, cut to `length` letters.
std::string repeated(const std::string& words, size_t length)
{
    std::string text;
    while (text.size() < length)
        text += words;
    return text.substr(0, length);
}

// 200 letters each: words, and one word with no room to break.
const std::string longWords = repeated("Presentation ", 200);
const std::string longWord(200, 'W');
const std::vector<std::pair<const char*, bool>> longPresetNames = {
    {"Night", false},
    {longWords.c_str(), false},
    {"\u202E" "gnidaeR late", false},
    {longWord.c_str(), false},
};

// Five names up front, then the More menu's: names of 300 and 8,000 letters (stored before names had a
// limit) and a 200-letter word beside short ones.
const std::string words300 = repeated("Evening reading ", 300);
const std::string letters8000(8000, 'm');
const std::vector<std::pair<const char*, bool>> moreMenuPresetNames = {
    {"Night", false}, {"Day", false}, {"Focus", false}, {"Movie & Games", true}, {"Reading", false},
    {words300.c_str(), false}, {"Late", false}, {letters8000.c_str(), false}, {longWord.c_str(), true},
};

// Stores these presets while the snapshot lives, then puts back the ones that were there.
std::shared_ptr<void> withPresetsNamed(const std::vector<std::pair<const char*, bool>>& names = bidiPresetNames)
{
    auto before = std::make_shared<std::vector<Preset>>(testing_support::storedPresets());
    snapshots::storeOnlyPresets(names);
    return std::shared_ptr<void>(nullptr, [before](void*) {
        PresetStore& store = PresetStore::shared();
        for (const Preset& added : testing_support::storedPresets())
            store.deletePreset(added);
        for (const Preset& kept : *before)
            testing_support::appendStoredBefore(kept);
    });
}

snapshots::Snapshot popoverWithPresetNames(const std::vector<std::pair<const char*, bool>>& names)
{
    std::shared_ptr<void> presets = withPresetsNamed(names);
    std::unique_ptr<StatusItem> item = makeMenuBarExtra(DisplayStore::shared());
    item->setPointerProvider([] { return QPoint(400, 0); });
    item->toggleWindow();
    FloatingPanel* panel = item->panel();
    std::shared_ptr<void> popover = snapshots::keep(std::move(item));
    // The popover goes before the presets are put back.
    return {panel, std::shared_ptr<void>(nullptr, [presets, popover](void*) mutable { popover.reset(); })};
}

snapshots::Snapshot moreMenuWithLongNames()
{
    snapshots::Snapshot popover = popoverWithPresetNames(moreMenuPresetNames);
    auto* section = popover.view ? popover.view->findChild<PresetsContainerView*>() : nullptr;
    if (!section || !section->moreButton())
        return {};
    QMenu* menu = section->moreButton()->menu();
    menu->popup(QPoint(40, 40));
    return {menu, popover.keepAlive};
}

snapshots::Snapshot presetsPaneWithBidiPresetNames()
{
    std::shared_ptr<void> presets = withPresetsNamed();
    snapshots::Snapshot window = snapshots::settingsWindowAt(QStringLiteral("Presets"));
    std::shared_ptr<void> shown = window.keepAlive;
    // The window goes before the presets are put back.
    return {window.view, std::shared_ptr<void>(nullptr, [presets, shown](void*) mutable { shown.reset(); })};
}

} // namespace

LUMIVO_SNAPSHOT("popover-presets-bidi-names", [] { return popoverWithPresetNames(bidiPresetNames); });
LUMIVO_SNAPSHOT("popover-presets-long-names", [] { return popoverWithPresetNames(longPresetNames); });
LUMIVO_SNAPSHOT("settings-presets-bidi-names", presetsPaneWithBidiPresetNames);
LUMIVO_SNAPSHOT("popover-presets-more-menu-long-names", moreMenuWithLongNames);
