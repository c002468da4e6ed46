/*
 * Runs ser2net as a child process with a configuration of its own and watches it only through
 * /proc. The constructor picks a port, writes the YAML into a fresh temporary folder, and forks
 * and execs ser2net with its output sent to a log in that folder. It then polls /proc/net/tcp
 * until the port is in LISTEN. AwaitDeviceOpen polls the child's open descriptors the same way.
 * Kill reaps the child and sets FPid to -1, so the destructor's own Kill does nothing a second
 * time before the folder is removed.
 */
#include "support/Ser2net.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Whether something listens on 127.0.0.1:port, from /proc/net/tcp (state
// 0A is LISTEN). Asking by connecting would open the device in ser2net.
bool Listens(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char wanted[16];
    // The port is matched against the last five characters of the local-address column; for
    // example, port 40123 gives ":9CBB".
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local.size() > 5 && local.substr(local.size() - 5) == wanted && state == "0A") {
            return true;
        }
    }
    return false;
}

// Whether process pid has path open.
bool HoldsOpen(pid_t pid, const std::string& path) {
    std::error_code error;
    // With the error_code overload, the loop simply ends when the process, and with it its fd
    // folder, is gone. Each entry is a link to the file that descriptor has open.
    for (const fs::directory_entry& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        if (fs::read_symlink(entry.path(), linkError) == path) {
            return true;
        }
    }
    return false;
}

// Waits up to five seconds for done.
template <typename Done>
bool AwaitUpTo5s(Done done) {
    // 500 tries 10 ms apart give the five seconds, plus the time done itself takes.
    for (int i = 0; i < 500; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

int Ser2net::FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back; if
    // either call fails, the result stays 0.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

Ser2net::Ser2net(const std::string& device, Protocol protocol)
    : FProtocol(protocol), FPort(FreePort()), FDevice(device) {
    std::string pattern = (fs::temp_directory_path() / "tarnvale-ser2net-XXXXXX").string();
    // On failure the object keeps FPid -1 and an empty FFolder, so Running is false and the
    // destructor removes nothing.
    if (mkdtemp(pattern.data()) == nullptr) {
        return;
    }
    FFolder = pattern;
    const std::string config = FFolder + "/ser2net.yaml";
    std::ofstream(config) << "connection: &port\n"
                          << "  accepter: "
                          << (protocol == Protocol::Rfc2217 ? "telnet(rfc2217),tcp," : "tcp,")
                          << "127.0.0.1," << FPort << "\n"
                          << "  connector: serialdev," << device << ",9600n81,local,nobreak\n";
    const std::string log = FFolder + "/ser2net.log";
    const std::string pidFile = FFolder + "/ser2net.pid";
    FPid = fork();
    if (FPid == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        // -d: stay in the foreground; -u: no UUCP lock files.
        execlp("ser2net", "ser2net", "-d", "-u", "-c", config.c_str(), "-P", pidFile.c_str(),
               static_cast<char*>(nullptr));
        // Reached only when exec fails; the child then never listens, so the parent's wait runs
        // out and Kill reaps it.
        _exit(127);
    }
    if (FPid < 0 || !AwaitUpTo5s([this] { return Listens(FPort); })) {
        Kill();
    }
}

Ser2net::~Ser2net() {
    Kill();
    if (!FFolder.empty()) {
        std::error_code ignored;
        fs::remove_all(FFolder, ignored);
    }
}

std::string Ser2net::Address() const {
    return std::string(FProtocol == Protocol::Rfc2217 ? "rfc2217://" : "tcp://") +
           "127.0.0.1:" + std::to_string(FPort);
}

bool Ser2net::AwaitDeviceOpen() const {
    return FPid > 0 && AwaitUpTo5s([this] { return HoldsOpen(FPid, FDevice); });
}

void Ser2net::Kill() {
    if (FPid > 0) {
        ::kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
    }
    FPid = -1;
}
