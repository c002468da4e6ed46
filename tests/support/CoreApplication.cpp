/*
 * Builds the shared QCoreApplication in SetUp and destroys it in TearDown.
 */
#include "support/CoreApplication.h"

void CoreApplicationEnvironment::SetUp() {
    FApp = std::make_unique<QCoreApplication>(FArgc, FArgv);
}

void CoreApplicationEnvironment::TearDown() {
    FApp.reset();
}
