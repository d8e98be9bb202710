/*
 * Holds the process-wide cursor control in an atomic pointer; while it is null, including after
 * SetCursorControl(nullptr), CurrentCursor returns a static fallback that only stores the last
 * shape set.
 */
#include "platform/cursor.h"

#include <atomic>

namespace platform {
namespace {

class RememberingCursor : public CursorControl {
  public:
    CursorShape Current() const override { return shape_; }
    void Set(CursorShape shape) override { shape_ = shape; }

  private:
    CursorShape shape_ = CursorShape::Default;
};

RememberingCursor& DefaultCursor() {
    static RememberingCursor instance;
    return instance;
}

std::atomic<CursorControl*> g_cursor{nullptr};

}  // namespace

CursorControl& CurrentCursor() {
    CursorControl* c = g_cursor.load();
    return c ? *c : DefaultCursor();
}

CursorControl* SetCursorControl(CursorControl* control) {
    return g_cursor.exchange(control);
}

}  // namespace platform
