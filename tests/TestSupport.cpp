#include "TestSupport.h"

namespace testing_support {

std::shared_ptr<platform::sim::SimMachine> useMachine(const QByteArray& json)
{
    QString error;
    auto machine = platform::sim::SimMachine::fromJson(json, &error);
    EXPECT_TRUE(machine) << error.toStdString();
    platform::sim::SimMachine::setCurrent(machine);
    return machine;
}

void CleanDefaultsTest::SetUp()
{
    platform::DefaultsDomain::standard().resetForTesting();
    platform::DefaultsDomain::appGroup().resetForTesting();
    platform::sim::SimMachine::setCurrent(platform::sim::SimMachine::embeddedDefault());
}

void CleanDefaultsTest::TearDown()
{
    platform::sim::SimMachine::setCurrent(nullptr);
}

void RecordingCoreTest::SetUp()
{
    CleanDefaultsTest::SetUp();
    DisplayStore::setSharedForTesting(&store);
    UltraBrightControl::setSharedForTesting(&ultraBright);
}

void RecordingCoreTest::TearDown()
{
    DisplayStore::setSharedForTesting(nullptr);
    UltraBrightControl::setSharedForTesting(nullptr);
    CleanDefaultsTest::TearDown();
}

} // namespace testing_support
