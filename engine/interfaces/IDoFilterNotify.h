// What the VCam notify receiver tells its target (the core engine): an outside program asked the
// engine, through the receiver's registered size-request message, for an output size.
// Called on the thread that created the receiver (the one that called ICore::Init), from its
// message loop; must not block.
#pragma once

class IDoFilterNotify {
 public:
  // Slot 0. Kept for the slot order; the receiver never calls it and the core does nothing.
  virtual void OnFilterNotify(int param1, int param2) = 0;
  // Slot 1. An outside program asks for a width x height output. The core posts message 4029
  // (width, height) to its notify windows and logs it; it does not change its output size itself.
  virtual void OnSizeRequest(int width, int height) = 0;

 protected:
  ~IDoFilterNotify() = default;
};
