#include "app/console_view.h"

#include <unistd.h>

#include <cstdlib>

namespace {

constexpr char kProgressSuffix[] = "% Complete";
constexpr int kBarWidth = 30;

// "Downloading <file>  <n>% Complete": the file and the figure, or false for any other text.
bool ParseProgress(const std::string& text, std::string& file, int& percent) {
    const std::string prefix = "Downloading ";
    // sizeof kProgressSuffix counts the terminating NUL, so this minimum length leaves room for at
    // least one digit.
    if (text.rfind(prefix, 0) != 0 || text.size() < prefix.size() + sizeof kProgressSuffix) {
        return false;
    }
    if (text.compare(text.size() - (sizeof kProgressSuffix - 1), std::string::npos,
                     kProgressSuffix) != 0) {
        return false;
    }
    // The last double space splits file from figure, so a file name holding two spaces still
    // parses: "Downloading a  b  42% Complete" gives file "a  b" and 42.
    const std::size_t gap = text.rfind("  ");
    if (gap == std::string::npos || gap < prefix.size()) return false;
    const std::string number =
        text.substr(gap + 2, text.size() - (sizeof kProgressSuffix - 1) - gap - 2);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    file = text.substr(prefix.size(), gap - prefix.size());
    percent = std::atoi(number.c_str());
    return true;
}

}  // namespace

ConsoleInstallerView::ConsoleInstallerView(ConsoleViewSettings settings, std::FILE* out)
    : settings_(std::move(settings)), out_(out), terminal_(::isatty(::fileno(out)) != 0) {}

ConsoleInstallerView::~ConsoleInstallerView() {
    EndBar();
}

void ConsoleInstallerView::EndBar() {
    if (!barShown_) return;
    std::fputc('\n', out_);
    barShown_ = false;
}

void ConsoleInstallerView::SetStatusPanel(int panel, const std::string& text) {
    if (panel < 0 || panel > 1 || panels_[panel] == text) return;
    panels_[panel] = text;
    std::string file;
    int percent = 0;
    if (terminal_ && panel == 1 && ParseProgress(text, file, percent)) {
        // On a terminal the download is one line that redraws itself.
        const int filled = percent >= 100 ? kBarWidth : percent * kBarWidth / 100;
        std::fprintf(out_, "\rDownloading %s [%s%s] %3d%%", file.c_str(),
                     std::string(filled, '#').c_str(), std::string(kBarWidth - filled, '.').c_str(),
                     percent);
        barShown_ = true;
    } else if (panel == 1 && ParseProgress(text, file, percent)) {
        // Elsewhere (a pipe, a file) a line per ten per cent.
        if (printedPercent_ < 0 || percent / 10 != printedPercent_ / 10) {
            std::fprintf(out_, "status: %s\n", text.c_str());
            printedPercent_ = percent;
        }
    } else if (!text.empty()) {
        EndBar();
        // Reset so the next download prints its first figure.
        printedPercent_ = -1;
        std::fprintf(out_, "status: %s\n", text.c_str());
    } else if (panel == 1) {
        EndBar();
    }
    std::fflush(out_);
}

std::string ConsoleInstallerView::StatusPanel(int panel) const {
    return panel >= 0 && panel < 2 ? panels_[panel] : std::string();
}

void ConsoleInstallerView::SetTransportStates(const std::string& tcpip, const std::string& http) {
    // Unchanged states print nothing and leave an open bar alone.
    if (tcpip == tcpip_ && http == http_) return;
    tcpip_ = tcpip;
    http_ = http;
    EndBar();
    std::fprintf(out_, "TCP/IP: %s    HTTP: %s\n", tcpip.c_str(), http.c_str());
    std::fflush(out_);
}
