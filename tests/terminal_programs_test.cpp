// The terminal against real programs on a pseudo-terminal, as a board runs
// them: keys go from the view to the program, its output comes back through
// the model. vi edits a file and leaves the scrollback as it was; bash's line
// editing, Ctrl+C and history work; less leaves the scrollback intact.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Await.h"
#include "support/TestApplication.h"
#include "terminal/TerminalView.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A program on the slave side of a pseudo-terminal of the view's size, its
// output fed to the view and the view's bytes written to it.
class ProgramOnPty {
  public:
    ProgramOnPty(TerminalView& view, const std::vector<std::string>& command) : view_(view) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(view.Model().Rows());
        size.ws_col = static_cast<unsigned short>(view.Model().Columns());
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            setenv("TERM", "xterm-256color", 1);
            setenv("PS1", "$ ", 1);
            unsetenv("LINES");
            unsetenv("COLUMNS");
            std::vector<char*> argv;
            for (const std::string& arg : command) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        connection_ =
            QObject::connect(&view, &TerminalView::sendBytes, [this](const QByteArray& b) {
                const ssize_t written =
                    write(master_, b.constData(), static_cast<size_t>(b.size()));
                (void)written;
            });
    }
    ~ProgramOnPty() {
        QObject::disconnect(connection_);
        if (!exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
    }

    // Feeds what the program wrote so far to the view.
    void Pump() {
        char block[4096];
        ssize_t got = 0;
        while ((got = read(master_, block, sizeof block)) > 0) {
            view_.Receive(std::string_view(block, static_cast<size_t>(got)));
        }
    }
    // Waits (bounded) until done holds, pumping the output meanwhile.
    bool Until(const std::function<bool()>& done) {
        return Await([&] {
            Pump();
            return done();
        });
    }
    // The command name of the job holding the terminal, once it is not the
    // program itself (a shell's command is running); empty otherwise.
    std::string ForegroundJob() const {
        const pid_t group = tcgetpgrp(master_);
        if (group <= 0 || group == pid_) {
            return {};
        }
        std::string name = ReadFile("/proc/" + std::to_string(group) + "/comm");
        while (!name.empty() && name.back() == '\n') {
            name.pop_back();
        }
        return name;
    }
    bool Exited() {
        return Until([&] {
            exited_ = exited_ || waitpid(pid_, &status_, WNOHANG) == pid_;
            return exited_;
        });
    }

  private:
    TerminalView& view_;
    pid_t pid_ = -1;
    int master_ = -1;
    bool exited_ = false;
    int status_ = 0;
    QMetaObject::Connection connection_;
};

class TerminalProgramsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        view.resize(900, 600);
        view.show();
        ASSERT_TRUE(Await([&] { return view.isVisible(); }));
    }

    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(&view, &press);
    }
    void Type(const std::string& text) {
        for (const char c : text) {
            const QChar ch = QLatin1Char(c);
            Key(ch.isLetter() ? Qt::Key_A + (ch.toUpper().unicode() - 'A') : ch.unicode(),
                Qt::NoModifier, QString(ch));
        }
    }
    // Whether any screen row reads exactly line.
    bool ScreenHas(const std::string& line) const {
        const TerminalModel& model = view.Model();
        for (int row = 0; row < model.Rows(); ++row) {
            if (model.LineText(model.ScrollbackLines() + static_cast<size_t>(row)) == line) {
                return true;
            }
        }
        return false;
    }
    // Fills the scrollback with lines the programs must leave alone.
    void History() {
        for (int i = 0; i < 60; ++i) {
            view.Receive("history " + std::to_string(i) + "\r\n");
        }
    }

    struct Application {
        Application() { TestApplication(); }
    } application;
    TerminalView view;
    QTemporaryDir folder;
};

}  // namespace

TEST_F(TerminalProgramsTest, ViEditsAFileAndLeavesTheScrollbackAsItWas) {
    History();
    const size_t stored = view.Model().ScrollbackLines();
    const std::string scrollback = view.Model().Scrollback().Text();
    const std::string path = folder.filePath("notes.txt").toStdString();
    ProgramOnPty vi(view, {"vim", "-u", "NONE", "-i", "NONE", "-N", "-n", path});
    ASSERT_TRUE(vi.Until([&] { return view.Model().AltScreen() && ScreenHas("~"); }));

    Type("i");
    Type("hello terminal");
    Key(Qt::Key_Escape);
    Type(":wq");
    Key(Qt::Key_Return, Qt::NoModifier, "\r");
    ASSERT_TRUE(vi.Exited());
    vi.Pump();
    EXPECT_EQ(ReadFile(path), "hello terminal\n");
    EXPECT_FALSE(view.Model().AltScreen());
    EXPECT_EQ(view.Model().ScrollbackLines(), stored);
    EXPECT_EQ(view.Model().Scrollback().Text(), scrollback);
}

TEST_F(TerminalProgramsTest, LessLeavesTheScrollbackIntact) {
    const std::string path = folder.filePath("long.txt").toStdString();
    {
        std::ofstream file(path);
        for (int i = 0; i < 200; ++i) {
            file << "less line " << i << "\n";
        }
    }
    History();
    const std::string scrollback = view.Model().Scrollback().Text();
    ProgramOnPty less(view, {"less", path});
    ASSERT_TRUE(less.Until([&] { return ScreenHas("less line 0"); }));
    // Keys typed while less is still setting up the terminal may be
    // discarded; "go to the end" and "quit" can be repeated until they work.
    ASSERT_TRUE(less.Until([&] {
        Type("G");
        return ScreenHas("less line 199");
    }));
    ASSERT_TRUE(less.Until([&] {
        Type("q");
        return !view.Model().AltScreen();
    }));
    ASSERT_TRUE(less.Exited());
    less.Pump();
    EXPECT_EQ(view.Model().Scrollback().Text(), scrollback);
}

TEST_F(TerminalProgramsTest, BashLineEditingInterruptAndHistory) {
    ProgramOnPty bash(view, {"bash", "--norc", "--noprofile", "-i"});
    ASSERT_TRUE(bash.Until([&] { return ScreenHas("$"); }));

    Type("echo abcX");
    Key(Qt::Key_Backspace, Qt::NoModifier, "\b");
    Type("d");
    Key(Qt::Key_Return, Qt::NoModifier, "\r");
    ASSERT_TRUE(bash.Until([&] { return ScreenHas("abcd"); }));
    EXPECT_TRUE(ScreenHas("$ echo abcd"));

    Type("sleep 30");
    Key(Qt::Key_Return, Qt::NoModifier, "\r");
    ASSERT_TRUE(bash.Until([&] { return bash.ForegroundJob() == "sleep"; }));
    Key(Qt::Key_C, Qt::ControlModifier, "\x03");
    // The prompt comes back on a row of its own.
    ASSERT_TRUE(bash.Until([&] {
        const TerminalModel& model = view.Model();
        const TerminalModel::Cursor cursor = model.CursorState();
        return model.LineText(model.ScrollbackLines() + static_cast<size_t>(cursor.row)) == "$";
    }));

    Key(Qt::Key_Up);
    Key(Qt::Key_Up);
    ASSERT_TRUE(bash.Until([&] {
        const TerminalModel& model = view.Model();
        const TerminalModel::Cursor cursor = model.CursorState();
        return model.LineText(model.ScrollbackLines() + static_cast<size_t>(cursor.row)) ==
               "$ echo abcd";
    }));
    Key(Qt::Key_D, Qt::ControlModifier, "\x04");
    Key(Qt::Key_U, Qt::ControlModifier, "\x15");
    Type("exit");
    Key(Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_TRUE(bash.Exited());
}
