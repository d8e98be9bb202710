#pragma once
// The screen cursor, as the lower layers may change it during a wait (hour-glass) without
// depending on a widget toolkit. The application installs the real one at start.
namespace platform {

enum class CursorShape { Default, HourGlass, SqlWait };

class CursorControl {
  public:
    virtual ~CursorControl() = default;
    virtual CursorShape Current() const = 0;
    virtual void Set(CursorShape shape) = 0;
};

// The process-wide cursor; defaults to one that only remembers the shape.
CursorControl& CurrentCursor();
// Installs a cursor control (not owned); nullptr restores the default. Returns the previous.
CursorControl* SetCursorControl(CursorControl* control);

}  // namespace platform
