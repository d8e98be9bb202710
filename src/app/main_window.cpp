/*
 * Builds the installer's one fixed-size window and implements IInstallerView over its controls.
 * The constructor lays out every control first, then creates TCSIUMainFlows with the window as its
 * view. It routes the two button clicks through platform::Guarded into the flows and lets the
 * flows' FormCreate set the start state. The view methods only copy text between std::string and
 * the widgets as Latin-1 and set button flags. They do no checking beyond the status panel range.
 */
#include "app/main_window.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

#include "app/fixed_endpoints.h"
#include "app/installer_texts.h"
#include "platform/app_services.h"

using namespace installer;

namespace {

// Latin-1 both ways, one byte per character. Characters outside Latin-1 that a user types into an
// edit do not come back unchanged through S.
QString Q(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}
std::string S(const QString& text) {
    return text.toLatin1().toStdString();
}

// Joined with '\n' into Memo1. The empty entries give the blank lines between the steps, and
// trailing blanks are kept.
const char* const kMemoLines[] = {
    "Before you can install the Customer Self-Service module, you ",
    "need to test your Internet Connection, to see which connection ",
    "protocol should be used from your location.",
    "",
    "1. Press the 'Test Internet Connection' button.",
    "",
    "2. Wait (up to 2 minutes) for the testing to finish.",
    "    (If you get error messages, just press OK to continue testing).",
    "",
    "3. If the Connection test was successful, you can then Install",
    "    the Customer Service module by pressing the 'Install' button .",
    "",
    "4. If you need further assistance, please contact your Supplier.",
};

// Works on a copy, so the base font stays as it is.
QFont BoldFont(const QFont& base) {
    QFont font = base;
    font.setBold(true);
    return font;
}

// A negative width sizes the label to its text and only moves it. Otherwise the label gets exactly
// the box given, 13 pixels high by default.
QLabel* MakeLabel(QWidget* parent, const char* text, int x, int y, int w = -1, int h = 13) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    if (w < 0) {
        label->adjustSize();
        label->move(x, y);
    } else {
        label->setGeometry(x, y, w, h);
    }
    return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* text, int x, int y, int w, int h) {
    auto* edit = new QLineEdit(QString::fromLatin1(text), parent);
    edit->setGeometry(x, y, w, h);
    return edit;
}

}  // namespace

TfrmCSIUMain::TfrmCSIUMain(QWidget* parent) : QWidget(parent) {
    setObjectName("frmCSIUMain");
    // The design font is not on this platform; the closest sans face at the same size.
    QFont font(QStringLiteral("Liberation Sans"), 8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    setWindowTitle(QString::fromLatin1(kWindowCaption));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(419, 330);
    BuildControls();
    // Centring comes after setFixedSize and the build, so rect() already has its final 419 by 330
    // size.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    // The flows are created only after every control exists, because they reach the controls
    // through this window as their view. FormCreate runs last, once the clicks are connected.
    flows_ = std::make_unique<TCSIUMainFlows>(*this);
    // Each click runs inside platform::Guarded, so the flows are not called from the signal
    // directly.
    connect(btnTestConnection, &QPushButton::clicked, this,
            [this] { platform::Guarded([this] { flows_->btnTestConnectionClick(); }); });
    connect(btnInstallClient, &QPushButton::clicked, this,
            [this] { platform::Guarded([this] { flows_->btnInstallClientClick(); }); });
    flows_->FormCreate();
}

TfrmCSIUMain::~TfrmCSIUMain() {
    // The flows are released first, while every child control still exists.
    flows_.reset();
}

// BuildPages must come before the two page builders, which parent their controls to tabInstall and
// tabConfigOptions.
void TfrmCSIUMain::BuildControls() {
    BuildCompanyPanel();
    BuildPages();
    BuildInstallPage();
    BuildConfigPage();
    BuildStatusBar();
}

void TfrmCSIUMain::BuildCompanyPanel() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(0, 0, 419, 21);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    lblCompanyName = new QLabel(Panel1);
    lblCompanyName->setObjectName("lblCompanyName");
    lblCompanyName->setGeometry(8, 4, 401, 13);
    lblCompanyName->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    lblCompanyName->setFont(BoldFont(font()));
}

void TfrmCSIUMain::BuildPages() {
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setGeometry(0, 21, 419, 290);
    // The pages start without a parent; addTab gives them to the tab control.
    tabInstall = new QWidget();
    tabInstall->setObjectName("tabInstall");
    tabConfigOptions = new QWidget();
    tabConfigOptions->setObjectName("tabConfigOptions");
    PageControl1->addTab(tabInstall, "Install");
    PageControl1->addTab(tabConfigOptions, "Configuration Options");
}

void TfrmCSIUMain::BuildInstallPage() {
    Memo1 = new QPlainTextEdit(tabInstall);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(16, 8, 385, 177);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setFont(BoldFont(font()));
    // The memo's base colour is set to the window colour, so the read-only-looking text blends
    // into the page.
    QPalette palette = Memo1->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    Memo1->setPalette(palette);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QStringList lines;
    for (const char* line : kMemoLines) lines << QString::fromLatin1(line);
    Memo1->setPlainText(lines.join('\n'));

    btnTestConnection = new QPushButton("Test Internet Connection", tabInstall);
    btnTestConnection->setObjectName("btnTestConnection");
    btnTestConnection->setGeometry(106, 192, 197, 25);
    btnTestConnection->setFont(BoldFont(font()));
    btnInstallClient = new QPushButton("Install Customer Service Module", tabInstall);
    btnInstallClient->setObjectName("btnInstallClient");
    btnInstallClient->setGeometry(106, 226, 197, 25);
    btnInstallClient->setFont(BoldFont(font()));
    // Install starts disabled; only the flows enable it.
    btnInstallClient->setEnabled(false);

    lblTCPIPCaption = MakeLabel(tabInstall, "TCP/IP:", 310, 230);
    lblHTTPCaption = MakeLabel(tabInstall, "HTTP:", 317, 246);
    lblTCPIPStatus = MakeLabel(tabInstall, kNotTested, 353, 230, 56, 13);
    lblTCPIPStatus->setObjectName("lblTCPIPStatus");
    lblHTTPStatus = MakeLabel(tabInstall, kNotTested, 353, 246, 56, 13);
    lblHTTPStatus->setObjectName("lblHTTPStatus");
    lblVerNum = MakeLabel(tabInstall, "", 2, 246, 63, 13);
    lblVerNum->setObjectName("lblVerNum");
}

void TfrmCSIUMain::BuildConfigPage() {
    grpConfigOptions = new QGroupBox("Configuration Options", tabConfigOptions);
    grpConfigOptions->setGeometry(8, 11, 395, 110);
    MakeLabel(grpConfigOptions, "VynServer", 12, 22);
    // The demo host is read once for both host edits. A bad CSIU_DEMO_SERVER raises
    // EEndpointSetting here, out of the constructor.
    const std::string demoHost = DefaultDemoServerHost();
    RdaServerEdit = MakeEdit(grpConfigOptions, demoHost.c_str(), 72, 18, 241, 21);
    RdaServerEdit->setObjectName("RdaServerEdit");
    MakeLabel(grpConfigOptions, "Port", 318, 22);
    RdaServerPort =
        MakeEdit(grpConfigOptions, std::to_string(kDefaultRdaPort).c_str(), 344, 18, 41, 21);
    RdaServerPort->setObjectName("RdaServerPort");
    MakeLabel(grpConfigOptions, "Web Server", 12, 53);
    WebServerEdit = MakeEdit(grpConfigOptions, demoHost.c_str(), 72, 49, 241, 21);
    WebServerEdit->setObjectName("WebServerEdit");
    MakeLabel(grpConfigOptions, "Port", 318, 53);
    WebServerPort =
        MakeEdit(grpConfigOptions, std::to_string(kDefaultWebPort).c_str(), 344, 49, 41, 21);
    WebServerPort->setObjectName("WebServerPort");
    lblRdaHttp = MakeLabel(grpConfigOptions, "Rdahttp.dll", 12, 84);
    // The label and the edit are hidden, but RdaHttpText still returns the edit's text,
    // kDefaultRdaHttpDll unless changed.
    lblRdaHttp->hide();
    RdaHttpEdit = MakeEdit(grpConfigOptions, kDefaultRdaHttpDll, 72, 80, 145, 21);
    RdaHttpEdit->setObjectName("RdaHttpEdit");
    RdaHttpEdit->hide();
}

void TfrmCSIUMain::BuildStatusBar() {
    RDAStatusBar1 = new QFrame(this);
    RDAStatusBar1->setObjectName("RDAStatusBar1");
    RDAStatusBar1->setGeometry(0, 311, 419, 19);
    // Slot widths laid side by side. Panel 0 sits at x 0 with width 158, and panel 1 at x 160 with
    // width 344; each panel is 2 pixels narrower than its slot.
    const int widths[2] = {160, 346};
    int x = 0;
    for (int i = 0; i < 2; ++i) {
        auto* panel = new QLabel(RDAStatusBar1);
        panel->setGeometry(x, 1, widths[i] - 2, 18);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setIndent(2);
        if (i == 1) panel->setAlignment(Qt::AlignCenter);
        StatusPanels[i] = panel;
        x += widths[i];
    }
}

// Panel numbers other than 0 and 1 are ignored, and StatusPanel returns an empty text for them.
void TfrmCSIUMain::SetStatusPanel(int panel, const std::string& text) {
    if (panel >= 0 && panel < 2) StatusPanels[panel]->setText(Q(text));
}

std::string TfrmCSIUMain::StatusPanel(int panel) const {
    return panel >= 0 && panel < 2 ? S(StatusPanels[panel]->text()) : std::string();
}

// repaint draws at once, unlike update, so progress shows during a long call that does not return
// to the event loop.
void TfrmCSIUMain::RepaintStatusBar() {
    RDAStatusBar1->repaint();
}

void TfrmCSIUMain::SetTransportStates(const std::string& tcpip, const std::string& http) {
    lblTCPIPStatus->setText(Q(tcpip));
    lblHTTPStatus->setText(Q(http));
}

void TfrmCSIUMain::SetCompanyName(const std::string& text) {
    lblCompanyName->setText(Q(text));
}
void TfrmCSIUMain::SetVersionNumber(const std::string& text) {
    lblVerNum->setText(Q(text));
}

// Both the default and the auto-default flags are set together, so the two buttons' flags never
// disagree.
void TfrmCSIUMain::SetTestButton(bool enabled, bool isDefault) {
    btnTestConnection->setEnabled(enabled);
    btnTestConnection->setDefault(isDefault);
    btnTestConnection->setAutoDefault(isDefault);
}

void TfrmCSIUMain::SetInstallButton(bool enabled, bool isDefault) {
    btnInstallClient->setEnabled(enabled);
    btnInstallClient->setDefault(isDefault);
    btnInstallClient->setAutoDefault(isDefault);
}

void TfrmCSIUMain::ShowInstallPage() {
    PageControl1->setCurrentWidget(tabInstall);
}

std::string TfrmCSIUMain::RdaServerText() const {
    return S(RdaServerEdit->text());
}
std::string TfrmCSIUMain::RdaServerPortText() const {
    return S(RdaServerPort->text());
}
std::string TfrmCSIUMain::WebServerText() const {
    return S(WebServerEdit->text());
}
std::string TfrmCSIUMain::WebServerPortText() const {
    return S(WebServerPort->text());
}
std::string TfrmCSIUMain::RdaHttpText() const {
    return S(RdaHttpEdit->text());
}
