#pragma once
// The dataset stream: a whole in-memory dataset as bytes. It is what dataset files hold, what a
// param item carries for a nested result set, and the medium of a save and reload.
//
//   header       69 A8 FE 26, then the StreamOptions as a 4-byte bitmask
//   field layout "TRdaFieldList" collection: number, width, offset, type code, name per field
//   rows         "TRdaDBList" collection: record id, record image per row
//   blob store   "TRdaBlobList" collection: blob id, field number, bytes per value
//   indexes      when ssIndexes: the index views with their row orders (record ids)
//   aggregates   when ssAggregates: the aggregate definitions (values are computed again)
// The three collections are tagged values (tagged_values.h); the last two sections plain
// counted strings and integers. A dataset without a row list writes the header only.
//
// Class names are written with a terminating zero byte, which their length counts.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "datasets/memory_stream.h"

class TRdaCustomDataSet;
class TRdaDataSet;

namespace datasets {

inline constexpr std::uint32_t kDataSetStreamMagic = 0x26FEA869;

// The bodies of TRdaCustomDataSet::SaveToStream, LoadFromStream and LoadFromStreamWithFields.
void SaveDataSetStream(TRdaCustomDataSet& dataSet, TMemoryStream& stream);
void LoadDataSetStream(TRdaCustomDataSet& dataSet, TMemoryStream& stream);
void LoadDataSetStreamWithFields(TRdaCustomDataSet& dataSet, TMemoryStream& stream);

// The bytes SaveToStream writes; empty for no dataset.
std::string DataSetToString(TRdaCustomDataSet* dataSet);
// A new open dataset filled from the bytes by LoadFromStreamWithFields; null for no bytes.
std::unique_ptr<TRdaDataSet> DataSetFromString(std::string_view bytes);

// Lets param items turn their value images into datasets (AsDataSet). Done once when this
// module is part of a program; calling it again does no harm.
void InstallParamDataSetLoader();

}  // namespace datasets
