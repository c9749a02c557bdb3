#pragma once

#include "TestSupport.h"

#include "app/RootView.h"
#include "core/DisplayStore.h"
#include "ui/Animation.h"

// A store of the test's own for the panel's views, no animations, and the root view's hooks cleared.
class RootViewStoreTest : public testing_support::OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        ui::setAnimationsEnabled(false);
        RootView::hooks() = {};
        installStore();
    }
    void TearDown() override
    {
        RootView::hooks() = {};
        ui::setAnimationsEnabled(true);
        OwnStoreTest::TearDown();
    }
};
