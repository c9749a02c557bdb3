#pragma once

// The panel's store on the four-display machine, with keys and clicks made by the X server itself
// (XTEST), for tests that drive windows as a keyboard user does.

#include "RootViewStoreTest.h"
#include "XTestInput.h"

#include "app/FloatingPanel.h"
#include "app/Popover.h"
#include "app/PopoverSections.h"
#include "app/StatusItem.h"
#include "ui/UrlOpener.h"

#include <QTest>
#include <QUrl>

#include <memory>
#include <vector>

class PanelOnX11Test : public RootViewStoreTest {
protected:
    void SetUp() override
    {
        RootViewStoreTest::SetUp();
        input = std::make_unique<XTestInput>(qgetenv("DISPLAY"));
        ASSERT_TRUE(input->usable()) << "the X server has no XTEST extension";
        testing_support::useMachine(testing_support::fourDisplayMachine("x86_64"));
        installStore();
        testing_support::refreshAndWait(*store);
        ui::urlOpener() = [this](const QUrl& url) { opened.push_back(url); };
    }
    void TearDown() override
    {
        item.reset();
        input.reset();
        ui::urlOpener() = desktopOpener;
        RootViewStoreTest::TearDown();
    }

    static bool activeSoon(QWidget* window)
    {
        return QTest::qWaitFor([window] { return window->isActiveWindow(); }, 5000);
    }
    // The panel with its sections, open and active.
    FloatingPanel* openPanel()
    {
        installPopoverSections();
        item = makeMenuBarExtra(*store);
        item->setPointerProvider([] { return QPoint(300, 10); });
        item->toggleWindow();
        FloatingPanel* panel = item->panel();
        EXPECT_TRUE(activeSoon(panel));
        return panel;
    }

    std::unique_ptr<XTestInput> input;
    std::unique_ptr<StatusItem> item;
    std::vector<QUrl> opened;
    const ui::UrlOpener desktopOpener = ui::urlOpener();
};
