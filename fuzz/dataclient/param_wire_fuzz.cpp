// Reads arbitrary bytes as a param list wire string. Beyond "no crash, no read outside the
// input": whatever was read (all of it, or the items before a damaged chunk) must write out
// and read back to the same items, and writing those again must give the same bytes. Every
// getter must either answer or raise a conversion error.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dataclient/param_bcd.h"
#include "dataclient/param_list.h"
#include "platform/exception.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void TouchGetters(const TRdaParamItem& item) {
    try {
        (void)item.AsString();
    } catch (const EConvertError&) {
    }
    try {
        (void)item.AsBoolean();
    } catch (const EConvertError&) {
    }
    try {
        (void)item.AsInteger();
    } catch (const EConvertError&) {
    }
    try {
        (void)item.AsLargeInt();
    } catch (const EConvertError&) {
    }
    try {
        (void)item.AsFloat();
    } catch (const EConvertError&) {
    }
    try {
        (void)item.AsCurrency();
    } catch (const EConvertError&) {
    }
    try {
        (void)item.AsDateTime();
    } catch (const EConvertError&) {
    }
    try {
        (void)BcdToStr(item.AsFMTBCD());
    } catch (const EConvertError&) {
    }
    try {
        (void)item.AsSQLTimeStamp();
    } catch (const EConvertError&) {
    }
    try {
        (void)VarToStr(item.Value());
    } catch (const EConvertError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TRdaParamList list;
    bool complete = true;
    try {
        list.LoadFromString(text);
    } catch (const ERdaParamException&) {
        complete = false;
    }
    // An empty text is the only way to read no item without an error.
    if (complete && list.Count() == 0) Check(text.empty());

    const std::string wire = list.SaveToString(false);
    Check(wire.size() <= text.size() + static_cast<std::size_t>(list.Count()) * 40);
    TRdaParamList back = TRdaParamList::CreateFromString(wire);
    Check(back.Count() == list.Count());
    for (int i = 0; i < list.Count(); ++i) {
        const TRdaParamItem& a = list[i];
        const TRdaParamItem& b = back[i];
        Check(a.Name() == b.Name());
        Check(a.DataType() == b.DataType());
        Check(a.ParamType() == b.ParamType());
        Check(a.IsNull() == b.IsNull());
        Check(a.Image() == b.Image());
        TouchGetters(a);
    }
    Check(back.SaveToString(false) == wire);
    return 0;
}
