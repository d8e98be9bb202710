#pragma once
// The client information list: named values the client tells the server about itself in every
// login message, behind the application version. A socket keeps one for its whole life; an
// item, once added, stays.
#include <string>

#include "dataclient/param_list.h"

namespace rda {

// Tells the server that the patch program of client updates is missing beside the executable.
inline constexpr char kNeedPatcherItem[] = "NeedPatcher";

}  // namespace rda

class TRdaClientInformation {
  public:
    const TRdaParamList& List() const { return list_; }
    // For items of the application's own.
    TRdaParamList& List() { return list_; }

    // The step before each login message: with a patch file configured and no patch program
    // in the folder of programFilePath, the list gets "NeedPatcher" (an empty text), once.
    void BeforeLogin(const std::string& patchFile, const std::string& programFilePath);

    // The login message's last field: the version, the list marker, the whole list's text.
    std::string LoginField(const std::string& applicationVersion) const;

  private:
    TRdaParamList list_;
};
