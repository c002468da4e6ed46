/*
 * Keeps the test program's QApplication in a function-local static owner. The first
 * TestApplication call builds it from a one-entry argument list and registers a GoogleTest
 * environment whose TearDown destroys it once all tests have run.
 */
#include "support/TestApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace {

std::unique_ptr<QApplication>& Instance() {
    static std::unique_ptr<QApplication> instance;
    return instance;
}

class ApplicationEnvironment : public ::testing::Environment {
  public:
    void TearDown() override { Instance().reset(); }
};

}  // namespace

QApplication& TestApplication() {
    if (!Instance()) {
        static int argc = 1;
        static char name[] = "tarnvale_test";
        static char* argv[] = {name, nullptr};
        Instance() = std::make_unique<QApplication>(argc, argv);
        ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);
    }
    return *Instance();
}
