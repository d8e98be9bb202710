#pragma once
// The direct route: frames go over the socket's own TCP connection to the data server, replies
// come back on it. One connection carries the whole session; losing it is an error unless the
// socket is told otherwise.
#include <cstddef>
#include <string>

#include "dataclient/carrier.h"

class TRdaDirectCarrier : public TRdaCarrier {
  public:
    using TRdaCarrier::TRdaCarrier;

    // The most one read hands up at a time; Readable reads again while pieces come full.
    static constexpr std::size_t kReadPieceLimit = 256 * 1024;

    bool ConnectsPerRequest() const override { return false; }
    void Opened() override { host_.StartSession(); }
    bool CountsReplies() const override { return true; }
    void Send(std::string frame, bool) override { host_.Write(frame); }
    void Readable() override;

  protected:
    // Reads what the connection has, without blocking: >0 bytes read, 0 when nothing is there
    // now (or the connection ended).
    virtual long Receive(char* buffer, std::size_t size);

  private:
    // At most kReadPieceLimit bytes of what the connection has.
    std::string ReadAvailable();
    // Everything the connection has, in 4096-byte pieces, reporting progress as they come.
    std::string ReadWithProgress();

    std::string spare_;  // the last piece's buffer, for the next read
};
