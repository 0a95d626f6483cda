// SPDX-License-Identifier: MIT
#pragma once
// TBoundedQueue: items handed from the threads that make them to the threads that take them, in
// the order in which their places were taken, holding a bounded amount. A producer takes a
// place at the back (Reserve), waiting while the places held weigh the bound or more, and fills
// it later (Fill): several threads can make items at once and the consumer still takes them in
// order. Push does both at once. The consumer takes the front item once it is filled (Pop) and
// gives its weight back (Release) when it is done with it, on its way out or after. Items given
// back (GiveBack) are handed out again (TakeSpare), for their memory. Close ends the queue from
// the producers' side, with a failure that comes out of Pop after the last item; Stop ends it
// for everyone: waiting producers and consumers give up, and no item is taken any more.
//
// Nothing raises under the lock but the growth of the queue in Reserve and Push (std::bad_alloc),
// which leaves the queue as it was: a thread that fails to hand an item over can still fill the
// places it holds and close the queue, so that the consumer never waits for an item that cannot
// come. For the program's passes on several threads (platform/ordered_runs.h) and the writer's
// pass on a thread of its own (app/write_behind.h). Not part of the public interface.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace norvex::detail {

template <class T>
class TBoundedQueue {
  static_assert(std::is_nothrow_default_constructible_v<T> &&
                    std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>,
                "items move in and out of the queue under its lock, where nothing may raise");

 public:
  // BOUND: the weight from which Reserve and Push wait; an item fits whenever less is held,
  // however much it weighs.
  explicit TBoundedQueue(std::size_t bound) : bound_(bound) {}
  TBoundedQueue(const TBoundedQueue&) = delete;
  TBoundedQueue& operator=(const TBoundedQueue&) = delete;

  // Takes the place after the last one for an item of WEIGHT, once less than the bound is held;
  // TICKET names it for Fill. False when the queue was stopped; std::bad_alloc when it cannot
  // grow. Either way nothing is taken.
  bool Reserve(std::size_t weight, std::size_t& ticket) {
    std::unique_lock<std::mutex> guard(lock_);
    if (!WaitForRoom(guard)) return false;
    slots_.emplace_back();
    ticket = popped_ + slots_.size() - 1;
    Hold(weight);
    return true;
  }

  // Fills the place of TICKET with ITEM, which comes out of Pop with FAILURE.
  void Fill(std::size_t ticket, T&& item, std::exception_ptr failure = nullptr) noexcept {
    std::size_t ready;
    {
      std::lock_guard<std::mutex> guard(lock_);
      TSlot& slot = slots_[ticket - popped_];
      slot.Item = std::move(item);
      slot.Failure = std::move(failure);
      slot.Filled = true;
      ready = Ready();
    }
    Wake(ready);
  }

  // Reserve and Fill at once.
  bool Push(T&& item, std::size_t weight, std::exception_ptr failure = nullptr) {
    std::size_t ready;
    {
      std::unique_lock<std::mutex> guard(lock_);
      if (!WaitForRoom(guard)) return false;
      slots_.emplace_back();
      TSlot& slot = slots_.back();
      slot.Item = std::move(item);
      slot.Failure = std::move(failure);
      slot.Filled = true;
      Hold(weight);
      ready = Ready();
    }
    Wake(ready);
    return true;
  }

  // No place is taken any more; FAILURE comes out of Pop after the last item.
  void Close(std::exception_ptr failure = nullptr) noexcept {
    {
      std::lock_guard<std::mutex> guard(lock_);
      closed_ = true;
      closeFailure_ = std::move(failure);
    }
    filled_.notify_all();
  }

  // Ends the queue: the threads waiting in Reserve, Push and Pop give up, and those that come
  // later do not wait.
  void Stop() noexcept {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopped_ = true;
    }
    room_.notify_all();
    filled_.notify_all();
  }

  // Waits for the front item and takes it into ITEM, with its failure into FAILURE (true). False
  // when the queue was stopped, or closed and emptied: FAILURE then holds what Close was given
  // (nothing after Stop).
  bool Pop(T& item, std::exception_ptr& failure) noexcept {
    std::unique_lock<std::mutex> guard(lock_);
    filled_.wait(guard, [this] { return stopped_ || ready_ > 0 || (closed_ && slots_.empty()); });
    if (stopped_) {
      failure = nullptr;
      return false;
    }
    if (ready_ == 0) {
      failure = closeFailure_;
      return false;
    }
    TSlot& slot = slots_.front();
    item = std::move(slot.Item);
    failure = std::move(slot.Failure);
    slots_.pop_front();
    ++popped_;
    --ready_;
    return true;
  }

  // Gives back WEIGHT of what an item held: the producers may take places for that much again.
  void Release(std::size_t weight) noexcept {
    bool room;
    {
      std::lock_guard<std::mutex> guard(lock_);
      room = held_ >= bound_;
      held_ -= weight;
      room = room && held_ < bound_;
    }
    // The producers wait only while the bound is reached.
    if (room) room_.notify_one();
  }

  // ITEM, done with, for TakeSpare to hand out again; dropped when there is no memory to keep it.
  void GiveBack(T&& item) noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    try {
      spares_.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
    }
  }

  // Moves an item given back into ITEM (true), or leaves ITEM alone when there is none.
  bool TakeSpare(T& item) noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    if (spares_.empty()) return false;
    item = std::move(spares_.back());
    spares_.pop_back();
    return true;
  }

 private:
  struct TSlot {
    T Item;
    std::exception_ptr Failure;
    bool Filled = false;
  };

  // Waits while the bound is reached; false when the queue is stopped.
  bool WaitForRoom(std::unique_lock<std::mutex>& guard) {
    room_.wait(guard, [this] { return stopped_ || held_ < bound_; });
    return !stopped_;
  }

  // Adds WEIGHT to what is held. Another producer that waits for room may go on too while some
  // is left.
  void Hold(std::size_t weight) noexcept {
    held_ += weight;
    if (held_ < bound_) room_.notify_one();
  }

  // Counts the items at the front that are filled and returns how many were added, the ones the
  // consumers may take now that they could not before.
  std::size_t Ready() noexcept {
    const std::size_t before = ready_;
    while (ready_ < slots_.size() && slots_[ready_].Filled) ++ready_;
    return ready_ - before;
  }

  // Wakes a consumer for each of READY items (a consumer waits only for the front item).
  void Wake(std::size_t ready) noexcept {
    if (ready == 1) {
      filled_.notify_one();
    } else if (ready > 1) {
      filled_.notify_all();
    }
  }

  const std::size_t bound_;
  std::mutex lock_;
  std::condition_variable room_;    // the producers wait for room
  std::condition_variable filled_;  // the consumers wait for the front item or the end
  std::deque<TSlot> slots_;         // the places taken and not popped, in order
  std::size_t popped_ = 0;          // the items popped: the ticket of the front place
  std::size_t ready_ = 0;           // the filled places at the front
  std::size_t held_ = 0;            // the weight taken and not released
  std::vector<T> spares_;
  bool closed_ = false;
  bool stopped_ = false;
  std::exception_ptr closeFailure_;
};

}  // namespace norvex::detail
