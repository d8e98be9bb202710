/*
 * Builds a raised panel at the dialog's top left in the given size, with a bold label centred
 * inside it. The label is inset two pixels on each side. Both widgets are parented to the dialog,
 * and the caller gets raw pointers to them.
 */
#include "app/dialog_header.h"

#include <QFrame>
#include <QLabel>

namespace installer {

DialogHeader MakeDialogHeader(QWidget* dialog, int width, int height, const char* text,
                              std::optional<QColor> color) {
    auto* panel = new QFrame(dialog);
    panel->setObjectName("Panel1");
    panel->setGeometry(0, 0, width, height);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    // The text is read as Latin-1.
    auto* label = new QLabel(QString::fromLatin1(text), panel);
    label->setObjectName("lblHeader");
    label->setGeometry(2, 2, width - 4, height - 4);
    label->setAlignment(Qt::AlignCenter);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    // Only the label's text colour changes; without a colour, the inherited palette stays.
    if (color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *color);
        label->setPalette(palette);
    }
    return {panel, label};
}

}  // namespace installer
