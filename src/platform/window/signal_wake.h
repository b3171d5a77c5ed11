// Signals as SDL events: SDL's wait for events does not see the signal state's wake
// descriptor, so a thread of ours watches it and pushes an event of its own into SDL's
// queue, which wakes the wait. The window then waits on its events alone, without
// waking up at intervals to look at the signal state.
#pragma once

#include <SDL.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tival::platform::window {

class SignalWake {
 public:
  // Starts watching wake_fd, pushing one event of event_type each time it is readable.
  // SDL's video must be running.
  SignalWake(int wake_fd, Uint32 event_type);
  SignalWake(const SignalWake&) = delete;
  SignalWake& operator=(const SignalWake&) = delete;
  // Stops the thread; no event is pushed after it returns.
  ~SignalWake();

  // The event was taken and the wake descriptor emptied: the next signal pushes the next
  // event. Until then none is pushed, so a descriptor still readable pushes no flood.
  void taken();
  // False when the thread could not be started: waits must then look at the signal
  // state themselves, now and then.
  [[nodiscard]] bool watching() const { return thread_.joinable(); }

 private:
  void watch();

  int wake_fd_;
  Uint32 event_type_;
  int stop_pipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_for_take_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tival::platform::window
