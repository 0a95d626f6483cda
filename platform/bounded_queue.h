// SPDX-License-Identifier: MIT
#pragma once
// TBoundedQueue: items handed from the threads that make them to the thread that takes them, in
// order, holding a bounded amount. Each item has a place in the queue; the taker takes the items
// in the order of their places, each once it is filled (Pop), and gives its weight back when it
// is done with it (Release), so that the weight of the items on their way is bounded. Items
// given back for their memory (GiveBack) are handed out again (TakeSpare). Close ends the queue
// from the makers' side, with a failure that comes out of Pop after the last item; Stop ends it
// for everyone: the waiting threads give up, and no place is taken any more. A queue is used in
// one of two ways:
//
//  - A thread that makes its items itself pushes them (Push), waiting while the bound is
//    reached (the writer's pass on a thread of its own, app/write_behind.h).
//  - One thread posts the work for the places in order (Post, never waiting), several threads
//    claim the places one at a time (Claim: the first place not claimed yet, once the bound
//    lets one more item be on its way; the weight counts from then on) and fill them (Fill) in
//    any order (the runs of the program's passes on several threads, platform/ordered_runs.h).
//    A claimer comes back to Claim after each Fill until Claim returns false.
//
// Nothing raises under the lock but the growth of the queue in Post and Push (std::bad_alloc),
// which leaves the queue as it was. Not part of the public interface.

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
  // BOUND: the weight on its way from which Push and Claim wait; one more item may go whenever
  // less is on its way, however much it weighs. Raises std::bad_alloc.
  explicit TBoundedQueue(std::size_t bound) : bound_(bound) {}
  TBoundedQueue(const TBoundedQueue&) = delete;
  TBoundedQueue& operator=(const TBoundedQueue&) = delete;

  // Adds a place at the back with ITEM, filled, of WEIGHT, once less than the bound is on its way.
  // False when the queue was stopped.
  bool Push(T&& item, std::size_t weight) {
    bool front;
    {
      std::unique_lock<std::mutex> guard(lock_);
      room_.wait(guard, [this] { return stopped_ || held_ < bound_; });
      if (stopped_) return false;
      slots_.emplace_back();
      TSlot& slot = slots_.back();
      slot.Item = std::move(item);
      slot.Filled = true;
      ++claimed_;
      held_ += weight;
      front = slots_.size() == 1;
    }
    if (front) filled_.notify_one();  // the taker waits only for the front item
    return true;
  }

  // Adds a place at the back, holding ITEM (the work it is to be made from) for Claim.
  void Post(T&& item) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      slots_.emplace_back();
      slots_.back().Item = std::move(item);
      // A claimer is woken for the place only when it is the one to claim, there is room and
      // no claimer is making an item: one that is comes back for the place after Fill, and
      // with places before it unclaimed, the claimer that takes the one before wakes another
      // (Claim). A wake costs the posting thread more than the place itself: the cut of the
      // program's dump of a 64 MiB text spent 3.1 ms in posting its runs with a wake for each
      // (20 ms in all), 0.6 ms so.
      if (held_ >= bound_ || claimed_ + 1 != slots_.size() || making_ > 0) return;
    }
    room_.notify_one();
  }

  // Waits for the first place not claimed and for room, and claims it for an item of WEIGHT:
  // ITEM takes what was posted for it and TICKET names the place for Fill; SPARE, when given,
  // takes an item given back, if there is one (as TakeSpare). False when the queue was stopped,
  // or closed with every place claimed.
  bool Claim(std::size_t weight, T& item, std::size_t& ticket, T* spare = nullptr) noexcept {
    std::unique_lock<std::mutex> guard(lock_);
    room_.wait(guard, [this] {
      return stopped_ || (Unclaimed() && held_ < bound_) || (closed_ && !Unclaimed());
    });
    if (stopped_ || !Unclaimed()) return false;
    ticket = popped_ + claimed_;
    item = std::move(slots_[claimed_].Item);
    ++claimed_;
    ++making_;
    held_ += weight;
    if (spare) PopSpare(*spare);
    const bool more = Unclaimed() && held_ < bound_;
    guard.unlock();
    // The next place may be claimed too: another claimer goes on (see Post).
    if (more) room_.notify_one();
    return true;
  }

  // Fills the place of TICKET with ITEM, which comes out of Pop with FAILURE.
  void Fill(std::size_t ticket, T&& item, std::exception_ptr failure = nullptr) noexcept {
    bool front;
    {
      std::lock_guard<std::mutex> guard(lock_);
      TSlot& slot = slots_[ticket - popped_];
      slot.Item = std::move(item);
      slot.Failure = std::move(failure);
      slot.Filled = true;
      --making_;
      front = ticket == popped_;
    }
    if (front) filled_.notify_one();  // the taker waits only for the front item
  }

  // No place is added any more; FAILURE comes out of Pop after the last item.
  void Close(std::exception_ptr failure = nullptr) noexcept {
    {
      std::lock_guard<std::mutex> guard(lock_);
      closed_ = true;
      closeFailure_ = std::move(failure);
    }
    room_.notify_all();
    filled_.notify_all();
  }

  // Ends the queue: the threads waiting in Push, Claim and Pop give up, and those that come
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
    filled_.wait(guard,
                 [this] { return stopped_ || FrontFilled() || (closed_ && slots_.empty()); });
    if (stopped_ || !FrontFilled()) {
      failure = stopped_ ? nullptr : closeFailure_;
      return false;
    }
    TSlot& slot = slots_.front();
    item = std::move(slot.Item);
    failure = std::move(slot.Failure);
    slots_.pop_front();
    ++popped_;
    --claimed_;
    return true;
  }

  // Gives back WEIGHT of what is on its way: that much more may go.
  void Release(std::size_t weight) noexcept {
    bool room;
    {
      std::lock_guard<std::mutex> guard(lock_);
      room = Unhold(weight);
    }
    if (room) room_.notify_one();
  }

  // ITEM, done with, for TakeSpare to hand out again; dropped when there is no memory to keep it.
  void GiveBack(T&& item) noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    PushSpare(std::move(item));
  }

  // GiveBack and Release at once.
  void Done(T&& item, std::size_t weight) noexcept {
    bool room;
    {
      std::lock_guard<std::mutex> guard(lock_);
      PushSpare(std::move(item));
      room = Unhold(weight);
    }
    if (room) room_.notify_one();
  }

  // Moves an item given back into ITEM (true), or leaves ITEM alone when there is none.
  bool TakeSpare(T& item) noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    return PopSpare(item);
  }

 private:
  struct TSlot {
    T Item;
    std::exception_ptr Failure;
    bool Filled = false;
  };

  bool Unclaimed() const noexcept { return claimed_ < slots_.size(); }

  // Takes WEIGHT off what is on its way; true when that makes room where there was none (the makers
  // wait only while the bound is reached).
  bool Unhold(std::size_t weight) noexcept {
    const bool full = held_ >= bound_;
    held_ -= weight;
    return full && held_ < bound_;
  }

  void PushSpare(T&& item) noexcept {
    try {
      spares_.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
    }
  }

  bool PopSpare(T& item) noexcept {
    if (spares_.empty()) return false;
    item = std::move(spares_.back());
    spares_.pop_back();
    return true;
  }
  bool FrontFilled() const noexcept { return !slots_.empty() && slots_.front().Filled; }

  const std::size_t bound_;
  std::mutex lock_;
  std::condition_variable room_;    // the makers wait for room (and work to claim)
  std::condition_variable filled_;  // the taker waits for the front item or the end
  std::deque<TSlot> slots_;         // the places added and not taken, in order
  std::size_t popped_ = 0;          // the items taken: the ticket of the front place
  std::size_t claimed_ = 0;         // the places at the front that are claimed or pushed
  std::size_t making_ = 0;          // the places claimed and not filled
  std::size_t held_ = 0;            // the weight pushed or claimed and not released (on its way)
  std::vector<T> spares_;
  bool closed_ = false;
  bool stopped_ = false;
  std::exception_ptr closeFailure_;
};

}  // namespace norvex::detail
