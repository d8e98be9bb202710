#pragma once
// TfrmCSIUMain: the installer's one window. A thin shell over TCSIUMainFlows: it lays out the
// controls, shows what the flows tell it and hands the clicks to them.
#include <QWidget>
#include <memory>

#include "app/csiu_flows.h"
#include "app/installer_view.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QFrame;
class QGroupBox;

class TfrmCSIUMain : public QWidget, public IInstallerView {
    Q_OBJECT
  public:
    explicit TfrmCSIUMain(QWidget* parent = nullptr);
    ~TfrmCSIUMain() override;

    TCSIUMainFlows& Flows() { return *flows_; }

    // IInstallerView
    void SetStatusPanel(int panel, const std::string& text) override;
    std::string StatusPanel(int panel) const override;
    void RepaintStatusBar() override;
    void SetTransportStates(const std::string& tcpip, const std::string& http) override;
    void SetCompanyName(const std::string& text) override;
    void SetVersionNumber(const std::string& text) override;
    void SetTestButton(bool enabled, bool isDefault) override;
    void SetInstallButton(bool enabled, bool isDefault) override;
    void ShowInstallPage() override;
    std::string RdaServerText() const override;
    std::string RdaServerPortText() const override;
    std::string WebServerText() const override;
    std::string WebServerPortText() const override;
    std::string RdaHttpText() const override;

    // Controls, named as in the window's design (tests look at them).
    QFrame* Panel1 = nullptr;
    QLabel* lblCompanyName = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* tabInstall = nullptr;
    QWidget* tabConfigOptions = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* btnTestConnection = nullptr;
    QPushButton* btnInstallClient = nullptr;
    QLabel* lblTCPIPCaption = nullptr;
    QLabel* lblHTTPCaption = nullptr;
    QLabel* lblTCPIPStatus = nullptr;
    QLabel* lblHTTPStatus = nullptr;
    QLabel* lblVerNum = nullptr;
    QGroupBox* grpConfigOptions = nullptr;
    QLineEdit* RdaServerEdit = nullptr;
    QLineEdit* RdaServerPort = nullptr;
    QLineEdit* WebServerEdit = nullptr;
    QLineEdit* WebServerPort = nullptr;
    QLineEdit* RdaHttpEdit = nullptr;
    QLabel* lblRdaHttp = nullptr;
    QFrame* RDAStatusBar1 = nullptr;
    QLabel* StatusPanels[2] = {nullptr, nullptr};

  private:
    void BuildControls();
    // The parts of the window, top to bottom.
    void BuildCompanyPanel();
    // The tab control with its two pages, which the next two fill.
    void BuildPages();
    void BuildInstallPage();
    void BuildConfigPage();
    void BuildStatusBar();
    std::unique_ptr<TCSIUMainFlows> flows_;
};
