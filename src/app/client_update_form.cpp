/*
 * Implements the update-progress dialog as a Qt widget behind rda::IClientUpdateWindow, and
 * registers a factory that creates it. The constructor builds a read-only notice, a status label
 * and a progress bar. SetProgressMaximum stores the 64-bit maximum that Scaled then uses for both
 * the range and every later position, so it should come before positions are set.
 */
#include "app/client_update_form.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <climits>

namespace {

QString Q(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}

}  // namespace

TClientUpdateForm::TClientUpdateForm()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowStaysOnTopHint) {
    setWindowTitle(Q(rda::kUpdateWindowCaption));
    auto* layout = new QVBoxLayout(this);
    Memo = new QPlainTextEdit(this);
    Memo->setReadOnly(true);
    // The notice is written with CR LF line ends; the memo shows line breaks, not CRs.
    Memo->setPlainText(
        Q(rda::kUpdateWindowText).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    layout->addWidget(Memo);
    lblStatus = new QLabel(Q(rda::kUpdatePreparing), this);
    layout->addWidget(lblStatus);
    ProgressBar = new QProgressBar(this);
    // A 0..0 range shows a busy indicator until a real maximum is set.
    ProgressBar->setRange(0, 0);
    ProgressBar->setValue(0);
    layout->addWidget(ProgressBar);
    resize(420, 260);
}

void TClientUpdateForm::ShowWindow() {
    show();
    // Centred once shown, when the frame around the window is known.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect frame = frameGeometry();
        move(pos() + screen->availableGeometry().center() - frame.center());
    }
    Repaint();
}

void TClientUpdateForm::SetCaption(const std::string& text) {
    setWindowTitle(Q(text));
}

void TClientUpdateForm::SetStatus(const std::string& text) {
    lblStatus->setText(Q(text));
}

int TClientUpdateForm::Scaled(std::int64_t value) const {
    // Example: a maximum of 5,000,000,000 gives a divisor of 5,000,000,000 / 2,147,483,647 + 1 =
    // 3, so the bar's maximum becomes 1,666,666,666.
    if (maximum_ <= INT_MAX) return static_cast<int>(value);
    return static_cast<int>(value / (maximum_ / INT_MAX + 1));
}

void TClientUpdateForm::SetProgressMaximum(std::int64_t maximum) {
    // A negative maximum counts as zero, which restores the busy range.
    maximum_ = maximum < 0 ? 0 : maximum;
    ProgressBar->setRange(0, Scaled(maximum_));
}

void TClientUpdateForm::SetProgressPosition(std::int64_t position) {
    ProgressBar->setValue(Scaled(position < 0 ? 0 : position));
}

void TClientUpdateForm::Repaint() {
    repaint();
}

void TClientUpdateForm::CloseWindow() {
    close();
}

void InstallClientUpdateForm() {
    rda::SetClientUpdateWindowFactory([] { return std::make_unique<TClientUpdateForm>(); });
}
