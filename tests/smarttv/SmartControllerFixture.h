#pragma once

#include "TestSupport.h"

#include "core/Display.h"
#include "core/DisplayStore.h"
#include "platform/SecretStore.h"
#include "smarttv/LGSmartController.h"
#include "smarttv/SamsungSmartController.h"

#include <QTest>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace testing_support {

inline void attachController(Display& display, const std::shared_ptr<smarttv::LGSmartController>& controller)
{
    display.setLgController(controller);
}

inline void attachController(Display& display, const std::shared_ptr<smarttv::SamsungSmartController>& controller)
{
    display.setSamsungController(controller);
}

// One display of a store of the test's own, driven by smart controllers of one kind. Pairing secrets go to a
// secret store of the test's own; every state a controller enters is kept in `states`.
template <typename Controller>
class SmartControllerFixture : public OwnStoreTest<DisplayStore> {
protected:
    using State = decltype(std::declval<const Controller&>().connectionState());

    // From SetUp: the display, with no secret left under `secretAccount` by an earlier test.
    void setUpDisplay(const QString& secretAccount, const QString& name, DisplayType type)
    {
        OwnStoreTest::SetUp();
        platform::SecretStore::setSharedForTesting(&secrets);
        secrets.remove(secretAccount);
        installStore();
        display = std::make_shared<Display>(2, name, type, QStringLiteral("Intel"), 50, 50, 20);
        ASSERT_EQ(display->displayUUID(), uuid);
    }

    void TearDown() override
    {
        controllers.clear();
        display.reset();
        platform::SecretStore::setSharedForTesting(nullptr);
        OwnStoreTest::TearDown();
    }

    // A controller of the display whose clients the factory makes.
    template <typename Factory>
    std::shared_ptr<Controller> makeController(Factory factory)
    {
        auto controller = std::make_shared<Controller>(display.get(), std::move(factory));
        attachController(*display, controller);
        QObject::connect(controller.get(), &Controller::connectionStateChanged, controller.get(),
                         [this, c = controller.get()] { states.append(c->connectionState()); });
        controllers.push_back(controller);
        return controller;
    }

    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 15000); }

    const QString uuid = QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34");
    platform::SecretStore secrets{platform::SecretStore::Backend::fileOnly};
    DisplayPtr display;
    std::vector<std::shared_ptr<Controller>> controllers;
    QStringList pins;
    QList<State> states;
};

} // namespace testing_support
