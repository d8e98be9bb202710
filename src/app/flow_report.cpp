/*
 * Passes every status text to the view, but hands a text to the support log only for panel 0 or 1,
 * only when it is not empty, and only when it differs from the last text logged for that panel.
 * Repeating "Downloading a  41% Complete" ten times thus writes one log line.
 */
#include "app/flow_report.h"

#include "app/install_log.h"
#include "app/installer_view.h"

namespace installer {

void FlowReport::ShowPanel(int panel, const std::string& text) {
    view_.SetStatusPanel(panel, text);
    if (panel < 0 || panel > 1 || text.empty() || loggedPanels_[panel] == text) return;
    loggedPanels_[panel] = text;
    Log("status " + std::to_string(panel) + ": " + text);
}

void FlowReport::Log(const std::string& text) {
    if (log_) log_->Write(text);
}

}  // namespace installer
