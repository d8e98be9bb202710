#pragma once
// A dataset that only records what the socket hands it, in order: "defs:TEXT" for field
// definitions and "rows:CODE:TEXT" for each packet of rows.
#include <string>
#include <vector>

#include "dataclient/dataset_link.h"

namespace testsupport {

class RecordingDataSet : public IRdaDataSetLink {
  public:
    void ReceiveFieldDefinitions(const std::string& text) override {
        events.push_back("defs:" + text);
    }
    void ReceiveRows(int packetCode, const std::string& rowsText) override {
        events.push_back("rows:" + std::to_string(packetCode) + ":" + rowsText);
    }
    std::vector<std::string> events;
};

}  // namespace testsupport
