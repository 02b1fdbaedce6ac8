// The work of a work thread: the core engine implements it, and its work thread calls it on every
// timer event (about every 66 ms), so one call composes one output frame.
#pragma once

class IDoWork {
 public:
  // Slot 0. Runs one tick on the work thread. Must return within about one frame period; it may
  // take the implementer's locks, which the implementer's other callers hold only briefly.
  virtual void DoWork() = 0;

 protected:
  ~IDoWork() = default;
};
