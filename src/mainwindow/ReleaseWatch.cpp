/*
 * Takes a released port back once another program is done with its device node. Start resolves the
 * device through deviceOf_, accepts only a character device and adds an inotify watch for opens
 * and closes, and the socket notifier on the inotify descriptor runs ReadEvents. An open seen sets
 * othersOpened_ and cancels the settle timer, a later close restarts it, and when it fires Settled
 * calls reclaim_. If the kernel drops the watch because the node vanished, look_ runs
 * LookForDevice until a node is back, and that return then counts as a close.
 */
#include "mainwindow/ReleaseWatch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <cstring>
#include <utility>

#include "app/EventHandler.h"

namespace {

// A flasher may close and open the device again at once (a reset between
// stages): the port is taken back only after this much quiet.
constexpr int kQuietMs = 500;
constexpr int kLookIntervalMs = 250;

// stat follows symbolic links, so a link to a tty resolves to its node; a missing path or any
// other kind of file gives false.
bool IsCharacterDevice(const std::string& path) {
    struct stat node {};
    return stat(path.c_str(), &node) == 0 && S_ISCHR(node.st_mode);
}

}  // namespace

ReleaseWatch::ReleaseWatch(QObject* parent, std::function<std::string()> device,
                           std::function<bool()> reclaim)
    : QObject(parent),
      deviceOf_(std::move(device)),
      reclaim_(std::move(reclaim)),
      settle_(new QTimer(this)),
      look_(new QTimer(this)) {
    // Each close restarts this single shot and each open stops it: a close, an open 200 ms later
    // and another close call reclaim 500 ms after the last close.
    settle_->setSingleShot(true);
    settle_->setInterval(kQuietMs);
    look_->setInterval(kLookIntervalMs);
    ConnectHandler(settle_, &QTimer::timeout, this, [this] { Settled(); });
    ConnectHandler(look_, &QTimer::timeout, this, [this] { LookForDevice(); });
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0) {
        notifier_ = new QSocketNotifier(inotify_, QSocketNotifier::Read, this);
        notifier_->setEnabled(false);
        ConnectHandler(notifier_, &QSocketNotifier::activated, this, [this] { ReadEvents(); });
    }
}

ReleaseWatch::~ReleaseWatch() {
    if (inotify_ >= 0) {
        delete notifier_;
        ::close(inotify_);
    }
}

bool ReleaseWatch::Start(bool heldNow) {
    Stop();
    const std::string device = deviceOf_();
    if (inotify_ < 0 || !IsCharacterDevice(device)) {
        return false;
    }
    device_ = device;
    othersOpened_ = heldNow;
    if (!AddWatch()) {
        device_.clear();
        return false;
    }
    return true;
}

void ReleaseWatch::Stop() {
    settle_->stop();
    look_->stop();
    RemoveWatch();
    device_.clear();
}

bool ReleaseWatch::AddWatch() {
    watch_ =
        inotify_add_watch(inotify_, device_.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
    notifier_->setEnabled(watch_ >= 0);
    return watch_ >= 0;
}

void ReleaseWatch::RemoveWatch() {
    if (watch_ >= 0) {
        inotify_rm_watch(inotify_, watch_);
        watch_ = -1;
    }
    // Events still queued for the removed watch, among them the IN_IGNORED its removal queues, are
    // read and discarded.
    if (notifier_ != nullptr) {
        notifier_->setEnabled(false);
        DropEvents();
    }
}

void ReleaseWatch::DropEvents() {
    alignas(inotify_event) std::array<char, 4096> buffer;
    while (::read(inotify_, buffer.data(), buffer.size()) > 0) {
    }
}

void ReleaseWatch::ReadEvents() {
    alignas(inotify_event) std::array<char, 4096> buffer;
    ssize_t length = 0;
    while ((length = ::read(inotify_, buffer.data(), buffer.size())) > 0) {
        for (ssize_t at = 0; at < length;) {
            inotify_event event;
            // The event is copied out because one after the first need not be aligned; the step is
            // the header plus len, the bytes of the name that follows it.
            std::memcpy(&event, buffer.data() + at, sizeof event);
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.wd != watch_) {
                continue;  // a watch removed before
            }
            if (event.mask & IN_OPEN) {
                othersOpened_ = true;
                settle_->stop();
            } else if (event.mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                if (othersOpened_) {
                    settle_->start();
                }
            } else if (event.mask & IN_IGNORED) {
                // The node went away; the kernel dropped the watch.
                watch_ = -1;
                notifier_->setEnabled(false);
                settle_->stop();
                look_->start();
                return;
            }
        }
    }
}

// An exception stops the watch before it is rethrown, and success ends it; on false the events of
// reclaim's own open attempt are discarded, while othersOpened_ stays set so the next close
// settles again.
void ReleaseWatch::Settled() {
    bool reclaimed = false;
    try {
        reclaimed = reclaim_();
    } catch (...) {
        Stop();
        throw;
    }
    if (reclaimed) {
        Stop();
        return;
    }
    DropEvents();
}

void ReleaseWatch::LookForDevice() {
    const std::string device = deviceOf_();
    if (!IsCharacterDevice(device)) {
        return;
    }
    device_ = device;
    if (!AddWatch()) {
        return;
    }
    look_->stop();
    // A node that came back counts as opened and closed: reclaim runs 500 ms later unless an open
    // is seen first.
    othersOpened_ = true;
    settle_->start();
}
