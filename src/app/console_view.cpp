#include "app/console_view.h"

void ConsoleInstallerView::SetStatusPanel(int panel, const std::string& text) {
    if (panel < 0 || panel > 1 || panels_[panel] == text) return;
    panels_[panel] = text;
    if (!text.empty()) std::fprintf(out_, "status: %s\n", text.c_str());
    std::fflush(out_);
}

std::string ConsoleInstallerView::StatusPanel(int panel) const {
    return panel >= 0 && panel < 2 ? panels_[panel] : std::string();
}

void ConsoleInstallerView::SetTransportStates(const std::string& tcpip, const std::string& http) {
    if (tcpip == tcpip_ && http == http_) return;
    tcpip_ = tcpip;
    http_ = http;
    std::fprintf(out_, "TCP/IP: %s    HTTP: %s\n", tcpip.c_str(), http.c_str());
    std::fflush(out_);
}
