#pragma once
// The raised strip across the top of the installer's small dialogs, with its bold, centred
// heading.
#include <QColor>
#include <optional>

class QFrame;
class QLabel;
class QWidget;

namespace installer {

struct DialogHeader {
    QFrame* panel;
    QLabel* label;
};

// A strip of the given size at the dialog's top left, named "Panel1", its label "lblHeader";
// the heading in the given colour, or the palette's own.
DialogHeader MakeDialogHeader(QWidget* dialog, int width, int height, const char* text,
                              std::optional<QColor> color = std::nullopt);

}  // namespace installer
