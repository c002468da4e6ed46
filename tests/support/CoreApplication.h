#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

// A QCoreApplication that lives while the tests run, for suites without
// widgets whose work still needs the event loop: errors the watcher posts to
// the error box, and the wait for room that handles window messages. A suite
// registers it once, at namespace scope:
//   const auto* const kApplication =
//       ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);
class CoreApplicationEnvironment : public ::testing::Environment {
  public:
    void SetUp() override;
    void TearDown() override;

  private:
    int FArgc = 1;
    char FName[16] = "tarnvale_test";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QCoreApplication> FApp;
};
