#include "dataclient/packets_ahead.h"

void TRdaPacketsAhead::BeginWithSelect(int objectId, int rowsToReturn, unsigned options) {
    const int discards = discards_;
    const int discardObjectId = discardObjectId_;
    *this = TRdaPacketsAhead();
    discards_ = discards;
    discardObjectId_ = discardObjectId;
    phase_ = Phase::kFirst;
    objectId_ = objectId;
    rowsToReturn_ = rowsToReturn;
    options_ = options;
}

TRdaPacketsAhead::Request TRdaPacketsAhead::BeginAfter(int objectId, int cursorId, int rowsToReturn,
                                                       unsigned options) {
    BeginWithSelect(objectId, rowsToReturn, options);
    phase_ = Phase::kRequested;
    cursorId_ = cursorId;
    return {objectId_, cursorId_, rowsToReturn_, options_};
}

std::optional<TRdaPacketsAhead::Request> TRdaPacketsAhead::HeadArrived(int objectId,
                                                                       int packetCode) {
    if (!ReadsFor(objectId) || !AwaitingHead()) return std::nullopt;
    ++progress_;
    phase_ = Phase::kArriving;
    // A positive code is a first packet with more to come under that cursor; -1 a further one
    // with more to come. 0 (the whole result) and -2 (the last packet) end the result.
    if (packetCode > 0) cursorId_ = packetCode;
    lastArriving_ = !(packetCode > 0 || (packetCode == -1 && cursorId_ > 0));
    if (lastArriving_) return std::nullopt;
    return Request{objectId_, cursorId_, rowsToReturn_, options_};
}

void TRdaPacketsAhead::PacketHandled(int objectId) {
    if (!ReadsFor(objectId) || phase_ != Phase::kArriving) return;
    ++progress_;
    if (lastArriving_) {
        Finish(End::kComplete);
    } else {
        phase_ = Phase::kRequested;
    }
}

bool TRdaPacketsAhead::ErrorArrived(int objectId) {
    // An error while the select's first packet is awaited answers the select, not this reading.
    if (!ReadsFor(objectId) || phase_ != Phase::kRequested) return false;
    Finish(End::kFailed);
    return true;
}

void TRdaPacketsAhead::Stop() {
    // A request is out whose reply has not begun: the one sent for the packet awaited, or the
    // one sent ahead of the packet now arriving.
    const bool requestOut =
        phase_ == Phase::kRequested || (phase_ == Phase::kArriving && !lastArriving_);
    if (Running() && requestOut) {
        if (discards_ == 0 || discardObjectId_ != objectId_) discards_ = 0;
        ++discards_;
        discardObjectId_ = objectId_;
    }
    Finish(End::kStopped);
}

bool TRdaPacketsAhead::TakeDiscarded(int objectId) {
    if (discards_ == 0 || objectId != discardObjectId_) return false;
    --discards_;
    return true;
}

void TRdaPacketsAhead::Finish(End end) {
    if (!Running()) return;
    ++progress_;
    phase_ = Phase::kEnded;
    end_ = end;
}

TRdaPacketsAhead::End TRdaPacketsAhead::Reset() {
    const End end = end_;
    const int discards = discards_;
    const int discardObjectId = discardObjectId_;
    *this = TRdaPacketsAhead();
    discards_ = discards;
    discardObjectId_ = discardObjectId;
    return end;
}
