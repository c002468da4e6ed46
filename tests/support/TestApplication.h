#pragma once

class QApplication;

// The one QApplication of a test program, created on first use and destroyed
// when the tests have finished, before static destruction begins (Qt's input
// devices do not survive being destroyed after their registry).
QApplication& TestApplication();
