// The dataset stream operations of TRdaCustomDataSet; the format is in dataset_stream.h.
#include "datasets/dataset_stream.h"
#include "datasets/rda_dataset.h"

void TRdaCustomDataSet::SaveToStream(TMemoryStream& stream) {
    datasets::SaveDataSetStream(*this, stream);
}

void TRdaCustomDataSet::LoadFromStream(TMemoryStream& stream) {
    datasets::LoadDataSetStream(*this, stream);
}

void TRdaCustomDataSet::LoadFromStreamWithFields(TMemoryStream& stream) {
    datasets::LoadDataSetStreamWithFields(*this, stream);
}
