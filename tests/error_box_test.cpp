// The standard error box under a stream of errors: a box runs its own event
// loop, whose handlers may raise more errors; boxes must never nest, and no
// error may be lost without a word.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/Application.h"
#include "app/Dialogs.h"
#include "base/Exception.h"
#include "support/CoreApplication.h"
#include "support/QStringPrinter.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

void Raise(const std::string& text) {
    Application::HandleException(std::make_exception_ptr(Exception(text)));
}

// Error boxes that behave like modal ones: while a box is open its event loop
// runs, and the test's script for the first box runs inside it.
class ModalErrorBoxes : public Dialogs {
  public:
    void ShowMessage(const QString&) override {}
    void ShowError(const QString& text) override {
        ++FDepth;
        MaxDepth = std::max(MaxDepth, FDepth);
        Shown.push_back(text);
        if (WhileFirstBoxIsOpen) {
            auto script = std::move(WhileFirstBoxIsOpen);
            WhileFirstBoxIsOpen = nullptr;
            script();
        }
        QCoreApplication::processEvents();
        --FDepth;
    }
    bool Confirm(const QString&) override { return true; }
    std::optional<QString> OpenFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<QString> SaveFile(const FileDialogRequest&) override { return std::nullopt; }

    std::function<void()> WhileFirstBoxIsOpen;
    QStringList Shown;
    int MaxDepth = 0;

  private:
    int FDepth = 0;
};

class ErrorBox : public ::testing::Test {
  protected:
    ErrorBox() {
        auto boxes = std::make_unique<ModalErrorBoxes>();
        FBoxes = boxes.get();
        FPrevious = Dialogs::Install(std::move(boxes));
    }
    ~ErrorBox() override { Dialogs::Install(std::move(FPrevious)); }

    ModalErrorBoxes& Boxes() { return *FBoxes; }

  private:
    ModalErrorBoxes* FBoxes;
    std::unique_ptr<Dialogs> FPrevious;
};

// A device repeating a bad sequence raises the same error again and again
// while its box is open, from the receive thread and the window alike: one
// more box follows with the count, and a different error gets its own box.
TEST_F(ErrorBox, ErrorsRaisedWhileABoxIsOpenWaitAndRepeatsAreCounted) {
    Boxes().WhileFirstBoxIsOpen = [] {
        std::thread watcher([] {
            for (int i = 0; i < 50; ++i) {
                Raise("'99999999999' is not a valid integer value");
            }
        });
        watcher.join();
        for (int i = 0; i < 100; ++i) {
            Raise("'99999999999' is not a valid integer value");
        }
        Raise("I/O ErrorCode = 1167");
    };
    Raise("'99999999999' is not a valid integer value");
    QCoreApplication::processEvents();

    EXPECT_EQ(Boxes().MaxDepth, 1);
    EXPECT_EQ(Boxes().Shown,
              QStringList({"'99999999999' is not a valid integer value",
                           "'99999999999' is not a valid integer value\n\n(This error occurred "
                           "150 times while an error box was open.)",
                           "I/O ErrorCode = 1167"}));
}

// Different errors wait in order, up to a limit; those beyond it are counted
// in the last box.
TEST_F(ErrorBox, ManyDifferentErrorsAreShownInOrderAndTheRestCounted) {
    Boxes().WhileFirstBoxIsOpen = [] {
        for (int i = 1; i <= 40; ++i) {
            Raise("error " + std::to_string(i));
        }
    };
    Raise("error 0");

    EXPECT_EQ(Boxes().MaxDepth, 1);
    ASSERT_EQ(Boxes().Shown.size(), 33);
    EXPECT_EQ(Boxes().Shown[0], "error 0");
    EXPECT_EQ(Boxes().Shown[1], "error 1");
    EXPECT_EQ(Boxes().Shown[32], "error 32\n\n(8 further errors were not shown.)");
}

// Once the boxes are closed, the next error is shown as it comes.
TEST_F(ErrorBox, AnErrorAfterTheBoxesClosedIsShownPlainly) {
    Raise("first");
    Raise("first");
    EXPECT_EQ(Boxes().Shown, QStringList({"first", "first"}));
}

}  // namespace
