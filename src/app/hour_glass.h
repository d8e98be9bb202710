#pragma once
// The hour-glass cursor for the lifetime of a scope, the cursor before it restored on every way
// out.
#include "platform/cursor.h"

namespace installer {

class HourGlass {
  public:
    HourGlass() : previous_(platform::CurrentCursor().Current()) {
        platform::CurrentCursor().Set(platform::CursorShape::HourGlass);
    }
    ~HourGlass() { platform::CurrentCursor().Set(previous_); }
    HourGlass(const HourGlass&) = delete;
    HourGlass& operator=(const HourGlass&) = delete;

  private:
    platform::CursorShape previous_;
};

}  // namespace installer
