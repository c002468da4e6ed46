/*
 * Spawns a command with posix_spawnp and waits for it, changing this process's signal handling
 * around the wait and restoring it afterwards. SIGINT and SIGQUIT are ignored here, while SIGTERM
 * and SIGHUP are forwarded through the child's pid kept in tChild. The child starts with all four
 * signals at their default actions.
 */
#include "remote/RunCommand.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Zero whenever no child is being waited for, so PassOn sends nothing then. It is a sig_atomic_t
// because the handler reads it.
volatile sig_atomic_t tChild = 0;

void PassOn(int signal) {
    if (tChild > 0) {
        kill(tChild, signal);
    }
}

}  // namespace

int RunCommand(const QStringList& command) {
    std::vector<std::string> texts;
    for (const QString& argument : command) {
        texts.push_back(argument.toLocal8Bit().toStdString());
    }
    // argv points into texts, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    // As system() does: the terminal's interrupt is the command's to act on.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction passOn {};
    passOn.sa_handler = PassOn;
    struct sigaction oldInt {
    }, oldQuit{}, oldTerm{}, oldHup{};
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    sigaction(SIGTERM, &passOn, &oldTerm);
    sigaction(SIGHUP, &passOn, &oldHup);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
        sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    const int error = posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    int status = 0;
    if (error == 0) {
        tChild = child;
        // Waits again when a forwarded signal interrupts the wait.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        tChild = 0;
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);

    if (error != 0) {
        std::fprintf(stderr, "tarnvale: cannot run '%s': %s\n", argv[0], std::strerror(error));
        // Follows shell conventions. A child killed by SIGTERM (15) gives 128 + 15 = 143.
        return error == ENOENT ? 127 : 126;
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}
