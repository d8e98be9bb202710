// The dataset stream operations of TRdaCustomDataSet. Their format lives in the dataset stream
// module, which replaces these definitions; until it is part of the build, every stream
// operation fails loudly instead of writing or reading something that is not a dataset stream.
#include "datasets/rda_dataset.h"
#include "platform/exception.h"

namespace {
[[noreturn]] void NoStreamSupport() {
    throw Exception("Dataset streams are not supported in this build");
}
}  // namespace

void TRdaCustomDataSet::SaveToStream(TMemoryStream&) {
    NoStreamSupport();
}
void TRdaCustomDataSet::LoadFromStream(TMemoryStream&) {
    NoStreamSupport();
}
void TRdaCustomDataSet::LoadFromStreamWithFields(TMemoryStream&) {
    NoStreamSupport();
}
