#pragma once
// The window that shows a program update while it arrives: stay-on-top, no border icons,
// centred, with the update notice, a status line and a progress bar.
#include <QDialog>
#include <cstdint>

#include "dataclient/client_update_window.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;

class TClientUpdateForm : public QDialog, public rda::IClientUpdateWindow {
  public:
    TClientUpdateForm();

    void ShowWindow() override;
    void SetCaption(const std::string& text) override;
    void SetStatus(const std::string& text) override;
    void SetProgressMaximum(std::int64_t maximum) override;
    void SetProgressPosition(std::int64_t position) override;
    void Repaint() override;
    void CloseWindow() override;

    QPlainTextEdit* Memo = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* ProgressBar = nullptr;

  private:
    // The bar counts in units that fit its int range; sizes past 2 GiB are scaled down.
    int Scaled(std::int64_t value) const;
    std::int64_t maximum_ = 0;
};

// Makes every pushed update show this window (TolmInstall installs it at start).
void InstallClientUpdateForm();
