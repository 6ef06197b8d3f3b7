#pragma once
// A value read and written from more than one thread under its own mutex:
// the lock and what it guards are one member, so no caller can take the
// value without the lock. Never for the audio thread.
#include <mutex>
#include <utility>

namespace vxapp {

template <class T>
class Guarded {
public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  T get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ = std::move(value);
  }
  // Runs fn on the value with the lock held and returns what it returns.
  template <class Fn>
  decltype(auto) with(Fn&& fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::forward<Fn>(fn)(value_);
  }
  template <class Fn>
  decltype(auto) with(Fn&& fn) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::forward<Fn>(fn)(value_);
  }

private:
  mutable std::mutex mutex_;
  T value_{};
};

} // namespace vxapp
