#pragma once
// Files the server pushes in segments (coded param list -75008): the first segment of a name
// creates the file (and its folder), each segment is appended, the last one closes it. A file
// lands in the current folder or below it; a name that is absolute, names a drive or climbs out
// with ".." is refused.
#include <cstdint>
#include <string>

class TRdaParamList;

class TRdaFileSegments {
  public:
    struct Progress {
        std::string localFileName;
        std::int64_t segmentSize = 0;
        std::int64_t receivedSize = 0;
        std::int64_t fileSize = 0;  // as the server announces it
        bool finished = false;
    };

    // Writes one segment (items "LocalFileName", "Data", "FileSize", "Finished"). Raises
    // Exception for an unsafe name or a file that cannot be written.
    Progress Write(const TRdaParamList& segment);

  private:
    std::string currentName_;
    std::int64_t currentSize_ = 0;
};
