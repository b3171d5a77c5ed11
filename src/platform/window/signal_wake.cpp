#include "platform/window/signal_wake.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>

namespace tival::platform::window {
namespace {

// How long the watch waits before it pushes again an event that SDL did not queue.
constexpr int push_retry_ms = 10;

}  // namespace

SignalWake::SignalWake(int wake_fd, Uint32 event_type)
    : wake_fd_(wake_fd), event_type_(event_type) {
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) return;  // no thread: watching() says so
  // The signals stay with the main thread, whose waits they interrupt as before.
  sigset_t all{};
  sigset_t before{};
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  thread_ = std::thread([this] {
    watch();
    // What SDL keeps for this thread (the words of a refused push) goes with it.
    SDL_TLSCleanup();
  });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

SignalWake::~SignalWake() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(stop_pipe_[1], &byte, 1);
    thread_.join();
  }
  for (const int fd : stop_pipe_) {
    if (fd >= 0) ::close(fd);
  }
}

void SignalWake::taken() {
  {
    const std::lock_guard lock(mutex_);
    waiting_for_take_ = false;
  }
  changed_.notify_all();
}

void SignalWake::watch() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !waiting_for_take_; });
      if (stopping_) return;
    }
    pollfd watched[2] = {{wake_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) continue;
    // Stopped, or a descriptor that cannot be watched: nothing more to push.
    if (watched[1].revents != 0 || (watched[0].revents & POLLNVAL) != 0) return;
    if (watched[0].revents == 0) continue;
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) return;
      waiting_for_take_ = true;
    }
    SDL_Event event{};
    event.type = event_type_;
    if (SDL_PushEvent(&event) == 1) continue;
    // Not queued (the queue is full): no take will come for it, so the watch goes on
    // and pushes again a little later, the descriptor being still readable.
    {
      const std::lock_guard lock(mutex_);
      waiting_for_take_ = false;
    }
    pollfd stop{stop_pipe_[0], POLLIN, 0};
    if (::poll(&stop, 1, push_retry_ms) > 0) return;
  }
}

}  // namespace tival::platform::window
