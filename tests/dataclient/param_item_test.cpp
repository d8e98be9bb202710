/*
 * Tests TRdaParamItem, a typed parameter that stores its value as a byte image and a data-type
 * tag. The setters write images: decimal text for integers, "True"/"False" for booleans, and a
 * marker byte plus little-endian bytes for float, currency, timestamp and BCD. The getters either
 * decode an image of the matching type or convert through a Variant from Value. RawItem feeds
 * hand-made images through TRdaParamList::LoadFromString, as read from the wire. FakeField stands
 * in for a dataset field for AssignField and AssignToField. SetParamDataSetLoader installs a
 * process-wide loader, which the last test resets to nullptr.
 */
#include "dataclient/param_item.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>

#include "dataclient/param_bcd.h"
#include "dataclient/param_list.h"
#include "platform/exception.h"

namespace {

// Turns small ints into raw bytes, so expected images can be written byte by byte.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// Gives the double's 8 bytes lowest first. The expected images below match this order.
std::string DoubleBytes(double d) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    std::string s;
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    return s;
}

// An item with a raw image, as the wire reader would make it.
TRdaParamItem& RawItem(TRdaParamList& list, TFieldType type, const std::string& image,
                       bool null = false) {
    // The chunk has six fields split by byte 6: "X", the type as decimal, "1", the null flag as
    // "1"/"0", the image length as decimal, and then the image bytes as they stand. This lets
    // tests hand a decoder images that no setter would make.
    std::string chunk_text = "X\x06" + std::to_string(type) +
                             "\x06"
                             "1\x06" +
                             (null ? "1" : "0") + "\x06" + std::to_string(image.size()) + "\x06" +
                             image;
    std::string chunk;
    const auto n = static_cast<std::uint32_t>(chunk_text.size());
    // LoadFromString expects the chunk's byte count first, as 4 bytes lowest first.
    for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    list.LoadFromString(chunk + chunk_text);
    // The loaded item is the last one in the list, so repeated calls on the same list each return
    // the newest item.
    return list[list.Count() - 1];
}

// A dataset field double: holds a Variant and answers the typed getters from it.
class FakeField : public IRdaParamField {
  public:
    FakeField(std::string name, TFieldType type, std::int32_t size, Variant value)
        : name_(std::move(name)), type_(type), size_(size), value_(std::move(value)) {}
    std::string FieldName() const override { return name_; }
    TFieldType DataType() const override { return type_; }
    std::int32_t Size() const override { return size_; }
    bool IsNull() const override { return VarIsNull(value_); }
    // Byte values give their raw bytes. Every other kind is formatted by VarToStr, like a real
    // field's text.
    std::string AsString() const override {
        if (auto* b = std::get_if<VarBytes>(&value_)) return b->data;
        return VarToStr(value_);
    }
    std::int32_t AsInteger() const override { return VarToInteger(value_); }
    std::int64_t AsLargeInt() const override { return VarToInt64(value_); }
    bool AsBoolean() const override { return VarToBool(value_); }
    double AsFloat() const override { return VarToDouble(value_); }
    Currency AsCurrency() const override { return VarToCurrency(value_); }
    TDateTime AsDateTime() const override { return VarToDateTime(value_); }
    TBcd AsFMTBCD() const override { return VarToBcd(value_); }
    TSQLTimeStamp AsSQLTimeStamp() const override { return VarToSQLTimeStamp(value_); }
    Variant Value() const override { return value_; }
    void SetValue(const Variant& value) override { value_ = value; }

  private:
    std::string name_;
    TFieldType type_;
    std::int32_t size_;
    Variant value_;
};

}  // namespace

// A fresh item has the name "Param1", unknown data and param types, no image, and is null.
TEST(ParamItem, NewItemAndAttributeRules) {
    TRdaParamItem item;
    EXPECT_EQ(item.Name(), "Param1");
    EXPECT_EQ(item.DataType(), ftUnknown);
    EXPECT_EQ(item.ParamType(), ptUnknown);
    EXPECT_TRUE(item.IsNull());
    EXPECT_EQ(item.Size(), 0);
    EXPECT_TRUE(item.Image().empty());

    // Size is kept only for string, byte, blob and GUID types, and never negative.
    const TFieldType sized[] = {ftString,    ftBytes,      ftVarBytes, ftBlob,    ftMemo, ftGraphic,
                                ftFixedChar, ftWideString, ftOraBlob,  ftOraClob, ftGuid};
    // Size(-1) leaves the earlier 10 in place. Size(0) resets it so the next type starts from
    // zero.
    for (TFieldType t : sized) {
        item.DataType(t);
        item.Size(10);
        EXPECT_EQ(item.Size(), 10) << int(t);
        item.Size(-1);
        EXPECT_EQ(item.Size(), 10) << int(t);
        item.Size(0);
    }
    // For these types a set size reads back as 0.
    for (TFieldType t : {ftInteger, ftFloat, ftUnknown, ftFMTBcd, ftDataSet}) {
        item.DataType(t);
        item.Size(10);
        EXPECT_EQ(item.Size(), 0) << int(t);
    }

    // AsString sets the image and ftString. IsNull(true) then clears the image. IsNull(false)
    // flips only the flag, so the image stays empty and the type is kept.
    item.AsString("abc");
    item.IsNull(false);  // only the flag
    EXPECT_EQ(item.Image(), "abc");
    item.IsNull(true);
    EXPECT_TRUE(item.Image().empty());
    item.IsNull(false);
    EXPECT_FALSE(item.IsNull());
    EXPECT_TRUE(item.Image().empty());
    EXPECT_EQ(item.DataType(), ftString);
}

// Each case uses a fresh item, so the type and image come from that setter alone.
TEST(ParamItem, SettersBuildTheImages) {
    TRdaParamItem i;
    struct Case {
        std::function<void(TRdaParamItem&)> set;
        TFieldType type;
        std::string image;
    } cases[] = {
        {[](auto& x) { x.AsString("ABC"); }, ftString, "ABC"},
        {[](auto& x) { x.AsMemo("m"); }, ftMemo, "m"},
        {[](auto& x) { x.AsBlob(std::string("\0\6", 2)); }, ftBlob, std::string("\0\6", 2)},
        {[](auto& x) { x.AsBoolean(true); }, ftBoolean, "True"},
        {[](auto& x) { x.AsBoolean(false); }, ftBoolean, "False"},
        {[](auto& x) { x.AsSmallint(-5); }, ftSmallint, "-5"},
        {[](auto& x) { x.AsSmallint(70000); }, ftSmallint, "4464"},  // reduced to 16 bits
        {[](auto& x) { x.AsWord(-1); }, ftWord, "65535"},
        {[](auto& x) { x.AsInteger(-2147483647 - 1); }, ftInteger, "-2147483648"},
        {[](auto& x) { x.AsLargeInt(-9000000000LL); }, ftLargeint, "-9000000000"},
        {[](auto& x) { x.AsFloat(1.5); }, ftFloat, "\x05" + DoubleBytes(1.5)},
        {[](auto& x) { x.AsDate(2.0); }, ftDate, "\x05" + DoubleBytes(2.0)},
        {[](auto& x) { x.AsTime(0.5); }, ftTime, "\x05" + DoubleBytes(0.5)},
        {[](auto& x) { x.AsDateTime(-1.25); }, ftDateTime, "\x05" + DoubleBytes(-1.25)},
        {[](auto& x) { x.AsCurrency(Currency{-2}); }, ftCurrency,
         Bytes({8, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {[](auto& x) { x.AsBCD(Currency{0x0102}); }, ftBCD, Bytes({8, 2, 1, 0, 0, 0, 0, 0, 0})},
        {[](auto& x) {
             // The image is marker 9, then year, month, day, hour, minute and second as 16-bit
             // values lowest byte first, then a 32-bit fraction. For example, year -2 gives FE FF
             // and fraction 0x01020304 gives 04 03 02 01, 17 bytes in all.
             x.AsSQLTimeStamp(TSQLTimeStamp{-2, 0x0102, 3, 4, 5, 6, 0x01020304});
         },
         ftTimeStamp, Bytes({9, 0xFE, 0xFF, 2, 1, 3, 0, 4, 0, 5, 0, 6, 0, 4, 3, 2, 1})},
        {[](auto& x) {
             // The GUID text is uppercase hex in braces, with the last two groups taken from the
             // eight trailing bytes in order.
             x.AsGUID(
                 TGuid{0x01234567, 0x89AB, 0xCDEF, {1, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}});
         },
         ftGuid, "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
    };
    // In the cases above, Smallint 70000 keeps its low 16 bits: 70000 - 65536 = 4464. Word -1
    // becomes 65535, and BCD Currency{0x0102} stores bytes 02 01 after marker 8.
    for (const auto& c : cases) {
        TRdaParamItem item;
        c.set(item);
        EXPECT_EQ(item.DataType(), c.type);
        EXPECT_FALSE(item.IsNull()) << int(c.type);
        EXPECT_EQ(item.Image(), c.image) << int(c.type);
    }
    TRdaParamItem bcd;
    bcd.AsFMTBCD(StrToBcd("-12.5"));
    // The FMTBCD image is 35 bytes. Only its first five bytes are checked.
    EXPECT_EQ(bcd.Image().size(), 35u);
    EXPECT_EQ(bcd.Image().substr(0, 4), Bytes({7, 3, 0x81, 0x12}));
    EXPECT_EQ(bcd.Image()[4], 0x50);
}

// An empty string or memo makes the item null but still sets the type.
TEST(ParamItem, EmptyStringsAndGuidLengthMakeNull) {
    TRdaParamItem item;
    item.AsInteger(3);
    item.AsString("");
    EXPECT_TRUE(item.IsNull());
    EXPECT_EQ(item.DataType(), ftString);
    item.AsMemo("");
    EXPECT_EQ(item.DataType(), ftMemo);
    EXPECT_TRUE(item.IsNull());
    // Text of the wrong length for a GUID (6 chars here, not 38) leaves a null ftGuid item. It
    // then reads back as the null GUID text.
    item.AsGUID("{0123}");
    EXPECT_EQ(item.DataType(), ftGuid);
    EXPECT_TRUE(item.IsNull());
    EXPECT_EQ(item.AsString(), "{00000000-0000-0000-0000-000000000000}");
    item.AsGUID("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    EXPECT_EQ(item.Image().size(), 38u);
    EXPECT_EQ(item.AsGUID(), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
    EXPECT_EQ(item.Value(), Variant(std::string("{01234567-89AB-CDEF-0123-456789ABCDEF}")));
    // SetNull keeps ftGuid, so AsGUID still answers with the null GUID text.
    item.SetNull();
    EXPECT_EQ(item.DataType(), ftGuid);
    EXPECT_EQ(item.AsGUID(), kNullGuidText);
}

// A null item answers every getter with an empty or zero value instead of throwing, even though
// its type is ftFloat.
TEST(ParamItem, NullItemsGiveZeroValues) {
    TRdaParamItem item;
    item.DataType(ftFloat);
    EXPECT_EQ(item.AsString(), "");
    EXPECT_FALSE(item.AsBoolean());
    EXPECT_EQ(item.AsInteger(), 0);
    EXPECT_EQ(item.AsLargeInt(), 0);
    EXPECT_EQ(item.AsFloat(), 0);
    EXPECT_EQ(item.AsCurrency(), Currency{});
    EXPECT_EQ(item.AsFMTBCD(), TBcd{});
    EXPECT_EQ(item.AsSQLTimeStamp(), TSQLTimeStamp{});
    EXPECT_TRUE(VarIsNull(item.Value()));
    EXPECT_EQ(item.AsStream().Size(), 0u);
}

// Marked images decode only at 9 bytes with the marker, or at 8 bare bytes whose first byte is not
// the marker. Every other length or shape decodes as zero.
TEST(ParamItem, MarkedImagesDecodeOnlyAtTheirTwoLengths) {
    TRdaParamList list;
    const std::string d15 = DoubleBytes(1.5);
    EXPECT_EQ(RawItem(list, ftFloat, "\x05" + d15).AsFloat(), 1.5);
    EXPECT_EQ(RawItem(list, ftFloat, d15).AsFloat(), 1.5);  // bare 8 bytes
    // Bare 8 bytes that start with the marker: zero.
    EXPECT_EQ(RawItem(list, ftFloat, "\x05" + d15.substr(1)).AsFloat(), 0.0);
    EXPECT_EQ(RawItem(list, ftFloat, "\x01" + d15).AsFloat(), 0.0);  // 9 bytes, no marker
    EXPECT_EQ(RawItem(list, ftFloat, "\x05" + d15 + "x").AsFloat(), 0.0);
    EXPECT_EQ(RawItem(list, ftDate, d15).AsDateTime(), 1.5);
    // Currency takes 9 bytes with marker 8, or 8 bare bytes whose first byte is not 8. So
    // {8,0,...} of length 8 gives 0.
    EXPECT_EQ(RawItem(list, ftCurrency, Bytes({8, 1, 0, 0, 0, 0, 0, 0, 0})).AsCurrency().scaled, 1);
    EXPECT_EQ(RawItem(list, ftCurrency, Bytes({1, 0, 0, 0, 0, 0, 0, 0})).AsCurrency().scaled, 1);
    EXPECT_EQ(RawItem(list, ftCurrency, Bytes({8, 0, 0, 0, 0, 0, 0, 0})).AsCurrency().scaled, 0);
    // Bare 8 bytes for ftBCD. Its first byte is 5, not the marker 8, so it decodes as 5.
    EXPECT_EQ(RawItem(list, ftBCD, Bytes({5, 0, 0, 0, 0, 0, 0, 0})).AsBCD().scaled, 5);

    TSQLTimeStamp ts{2024, 6, 1, 8, 5, 9, 7};
    TRdaParamItem stamped;
    stamped.AsSQLTimeStamp(ts);
    // Dropping the marker leaves the 16 bare timestamp bytes. The same rule then holds: 15 bytes,
    // or 16 that start with 9, give an empty timestamp.
    const std::string bare = stamped.Image().substr(1);
    EXPECT_EQ(RawItem(list, ftTimeStamp, bare).AsSQLTimeStamp(), ts);
    EXPECT_EQ(RawItem(list, ftTimeStamp, bare.substr(0, 15)).AsSQLTimeStamp(), TSQLTimeStamp{});
    std::string marker_first = bare;
    marker_first[0] = 9;
    EXPECT_EQ(RawItem(list, ftTimeStamp, marker_first).AsSQLTimeStamp(), TSQLTimeStamp{});

    TRdaParamItem packed;
    packed.AsFMTBCD(StrToBcd("3.25"));
    // A bare FMTBCD image without its marker decodes. One byte too many gives an empty TBcd.
    EXPECT_EQ(BcdToStr(RawItem(list, ftFMTBcd, packed.Image().substr(1)).AsFMTBCD()), "3.25");
    EXPECT_EQ(RawItem(list, ftFMTBcd, packed.Image() + "x").AsFMTBCD(), TBcd{});
}

// When the getter matches the item's type family, the image is parsed as decimal text directly.
// Bad text, a leading space or an out-of-range value gives 0 rather than an exception.
TEST(ParamItem, DirectDecodingOfDecimalTexts) {
    TRdaParamList list;
    EXPECT_EQ(RawItem(list, ftInteger, "abc").AsInteger(), 0);
    EXPECT_EQ(RawItem(list, ftInteger, " 12").AsInteger(), 0);
    EXPECT_EQ(RawItem(list, ftAutoInc, "77").AsInteger(), 77);
    EXPECT_EQ(RawItem(list, ftLargeint, "5000000000").AsInteger(), 0);  // out of 32-bit range
    EXPECT_EQ(RawItem(list, ftLargeint, "5000000000").AsLargeInt(), 5000000000LL);
    EXPECT_EQ(RawItem(list, ftSmallint, "70000").AsSmallint(), 0);
    EXPECT_EQ(RawItem(list, ftWord, "65535").AsWord(), 65535);
    // The boolean text is compared without case, and anything but "true" reads as false.
    EXPECT_TRUE(RawItem(list, ftBoolean, "tRUE").AsBoolean());
    EXPECT_FALSE(RawItem(list, ftBoolean, "yes").AsBoolean());
}

// Value picks the Variant kind from the data type: for example, ftTime gives VarDate and ftBlob
// gives a string.
TEST(ParamItem, ValueReadsByDataType) {
    TRdaParamItem i;
    i.AsSmallint(-3);
    EXPECT_EQ(i.Value(), Variant(std::int16_t{-3}));
    i.AsWord(3);
    EXPECT_EQ(i.Value(), Variant(std::uint16_t{3}));
    i.AsInteger(3);
    EXPECT_EQ(i.Value(), Variant(std::int32_t{3}));
    i.AsLargeInt(3);
    EXPECT_EQ(i.Value(), Variant(std::int64_t{3}));
    i.AsFloat(2.5);
    EXPECT_EQ(i.Value(), Variant(2.5));
    i.AsCurrency(Currency{5});
    EXPECT_EQ(i.Value(), Variant(Currency{5}));
    i.AsTime(0.25);
    EXPECT_EQ(i.Value(), Variant(VarDate{0.25}));
    i.AsBoolean(true);
    EXPECT_EQ(i.Value(), Variant(true));
    i.Value(VarBytes{"ab"});
    EXPECT_EQ(i.Value(), Variant(VarBytes{"ab"}));
    i.AsBlob("b");
    EXPECT_EQ(i.Value(), Variant(std::string("b")));
    // ftGraphic has no Variant form. Value is null, AsString is empty, and AsInteger throws
    // instead of returning 0.
    i.DataType(ftGraphic);  // no typed form: null
    EXPECT_TRUE(VarIsNull(i.Value()));
    EXPECT_EQ(i.AsString(), "");
    EXPECT_THROW(i.AsInteger(), EConvertError);
}

// Value(v) picks the data type from the Variant kind, and in some cases from the type it had
// before.
TEST(ParamItem, ValueWriteDispatchesOnTheKind) {
    struct Case {
        Variant value;
        TFieldType before;
        TFieldType after;
        std::string image;
    } cases[] = {
        {std::int8_t{-1}, ftUnknown, ftSmallint, "-1"},
        {std::uint8_t{200}, ftInteger, ftInteger, "200"},  // small kinds keep ftInteger
        {std::int16_t{-300}, ftString, ftSmallint, "-300"},
        {std::uint16_t{65535}, ftUnknown, ftWord, "65535"},
        {std::int32_t{7}, ftSmallint, ftInteger, "7"},
        {std::uint32_t{4000000000u}, ftUnknown, ftLargeint, "4000000000"},
        {std::int64_t{-1}, ftUnknown, ftLargeint, "-1"},
        {1.5f, ftUnknown, ftFloat, "\x05" + DoubleBytes(1.5)},
        {VarDate{2.0}, ftDate, ftDateTime, "\x05" + DoubleBytes(2.0)},
        {Currency{1}, ftUnknown, ftCurrency, Bytes({8, 1, 0, 0, 0, 0, 0, 0, 0})},
        {std::string("s"), ftMemo, ftString, "s"},
        {true, ftUnknown, ftBoolean, "True"},
        {VarBytes{"xy"}, ftVarBytes, ftVarBytes, "xy"},
        {VarBytes{"xy"}, ftBlob, ftBytes, "xy"},
        {VarBytes{""}, ftUnknown, ftBytes, ""},
    };
    // In the cases, float 1.5f is stored as a double image. VarDate always gives ftDateTime, a
    // string turns ftMemo into ftString, and VarBytes keeps ftVarBytes but otherwise becomes
    // ftBytes. Empty VarBytes is still non-null.
    for (const auto& c : cases) {
        TRdaParamItem item;
        item.DataType(c.before);
        item.Value(c.value);
        EXPECT_EQ(item.DataType(), c.after) << VarTypeName(c.value);
        EXPECT_EQ(item.Image(), c.image) << VarTypeName(c.value);
        EXPECT_FALSE(item.IsNull()) << VarTypeName(c.value);
    }
    TRdaParamItem item;
    item.AsInteger(5);
    // VarNull keeps the type, while an unassigned Variant resets it to ftUnknown.
    item.Value(VarNull{});
    EXPECT_TRUE(item.IsNull());
    EXPECT_EQ(item.DataType(), ftInteger);
    item.AsInteger(5);
    item.Value(Variant{});  // unassigned
    EXPECT_TRUE(item.IsNull());
    EXPECT_EQ(item.DataType(), ftUnknown);
    item.Value(StrToBcd("1.5"));
    EXPECT_EQ(item.DataType(), ftFMTBcd);
    item.Value(TSQLTimeStamp{2000, 1, 1});
    EXPECT_EQ(item.DataType(), ftTimeStamp);
}

// A getter for a type other than the item's own converts through Value. Failures throw
// EConvertError here, unlike the direct decoding above.
TEST(ParamItem, GettersConvertOtherTypesThroughValue) {
    TRdaParamItem i;
    i.AsString("42");
    EXPECT_EQ(i.AsInteger(), 42);
    EXPECT_EQ(i.AsFloat(), 42.0);
    // Currency keeps four decimal places, so 42 becomes 42 * 10000 = 420000.
    EXPECT_EQ(i.AsCurrency().scaled, 420000);
    i.AsString("3.5");
    EXPECT_EQ(i.AsFloat(), 3.5);
    EXPECT_EQ(i.AsInteger(), 4);  // a float text rounds half to even
    i.AsString("3,5");
    // Only '.' is accepted as the decimal point.
    EXPECT_THROW(i.AsFloat(), EConvertError);
    i.AsString("abc");
    try {
        i.AsInteger();
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Could not convert variant of type (String) into type (Integer)");
    }
    i.AsString("true");
    EXPECT_TRUE(i.AsBoolean());
    i.AsString("2000-02-29 12:00:00");
    EXPECT_EQ(i.AsDateTime(), 36585.5);
    EXPECT_EQ(i.AsSQLTimeStamp(), (TSQLTimeStamp{2000, 2, 29, 12, 0, 0, 0}));

    i.AsFloat(2.5);
    // 2.5 rounds half to even, to 2. As currency it is 2.5 * 10000 = 25000.
    EXPECT_EQ(i.AsInteger(), 2);
    EXPECT_EQ(i.AsString(), "2.5");
    EXPECT_EQ(i.AsCurrency().scaled, 25000);
    EXPECT_TRUE(i.AsBoolean());
    i.AsFloat(1e10);
    EXPECT_EQ(i.AsLargeInt(), 10000000000LL);
    // 1e10 fits in 64 bits but not in 32 or 16.
    EXPECT_THROW(i.AsInteger(), EConvertError);  // out of range
    EXPECT_THROW(i.AsSmallint(), EConvertError);

    i.AsBoolean(true);
    // A true boolean reads as the integer -1.
    EXPECT_EQ(i.AsInteger(), -1);
    EXPECT_EQ(i.AsString(), "True");
    i.AsCurrency(Currency{125000});
    EXPECT_EQ(i.AsString(), "12.5");
    EXPECT_EQ(i.AsFloat(), 12.5);
    EXPECT_EQ(i.AsInteger(), 12);
    EXPECT_EQ(BcdToStr(i.AsFMTBCD()), "12.5");
    i.AsDateTime(36585.5);
    EXPECT_EQ(i.AsString(), "2000-02-29 12:00:00");
    EXPECT_EQ(i.AsFloat(), 36585.5);
    i.AsDate(36585.0);
    EXPECT_EQ(i.AsString(), "2000-02-29");
    i.AsSQLTimeStamp(TSQLTimeStamp{1899, 12, 29, 6, 0, 0, 0});
    // 1899-12-29 is day -1 and 06:00 is 0.25. The time adds to the magnitude, so the value is
    // -1.25, not -0.75.
    EXPECT_EQ(i.AsDateTime(), -1.25);
    EXPECT_EQ(i.AsString(), "1899-12-29 06:00:00");
    i.AsSQLTimeStamp(TSQLTimeStamp{2000, 13, 1});
    // Month 13 cannot become a date, so the conversion throws.
    EXPECT_THROW(i.AsDateTime(), EConvertError);
    i.AsFMTBCD(StrToBcd("-0.125"));
    EXPECT_EQ(i.AsString(), "-0.125");
    EXPECT_EQ(i.AsFloat(), -0.125);
    // -0.125 * 10000 = -1250.
    EXPECT_EQ(i.AsCurrency().scaled, -1250);
    i.AsLargeInt(123);
    EXPECT_EQ(i.AsSmallint(), 123);
    EXPECT_EQ(i.AsString(), "123");
    i.Value(VarBytes{"ab"});
    EXPECT_EQ(i.AsString(), "ab");  // byte types give their image directly
    EXPECT_THROW(i.AsInteger(), EConvertError);
}

// AsText parses text by the item's current type. ftUnknown and ftGuid take the text as a plain
// string and switch to ftString.
TEST(ParamItem, AsTextByDataType) {
    struct Case {
        TFieldType type;
        const char* text;
        TFieldType after;
        std::function<void(const TRdaParamItem&)> check;
    } cases[] = {
        {ftUnknown, "abc", ftString, [](auto& i) { EXPECT_EQ(i.AsString(), "abc"); }},
        {ftGuid, "x", ftString, [](auto& i) { EXPECT_EQ(i.AsString(), "x"); }},
        {ftSmallint, "-12", ftSmallint, [](auto& i) { EXPECT_EQ(i.AsSmallint(), -12); }},
        {ftWord, "65535", ftWord, [](auto& i) { EXPECT_EQ(i.AsWord(), 65535); }},
        {ftAutoInc, "9", ftAutoInc, [](auto& i) { EXPECT_EQ(i.AsInteger(), 9); }},
        {ftInteger, "-9", ftInteger, [](auto& i) { EXPECT_EQ(i.AsInteger(), -9); }},
        {ftLargeint, "9000000000", ftLargeint,
         [](auto& i) { EXPECT_EQ(i.AsLargeInt(), 9000000000LL); }},
        {ftBoolean, " true ", ftBoolean, [](auto& i) { EXPECT_TRUE(i.AsBoolean()); }},
        {ftBoolean, "yes", ftBoolean, [](auto& i) { EXPECT_FALSE(i.AsBoolean()); }},
        {ftFloat, "1.25E2", ftFloat, [](auto& i) { EXPECT_EQ(i.AsFloat(), 125.0); }},
        {ftCurrency, "-1.5", ftCurrency, [](auto& i) { EXPECT_EQ(i.AsCurrency().scaled, -15000); }},
        {ftBCD, "2", ftBCD, [](auto& i) { EXPECT_EQ(i.AsBCD().scaled, 20000); }},
        {ftDate, "1899-12-29", ftDate, [](auto& i) { EXPECT_EQ(i.AsDate(), -1.0); }},
        {ftTime, "18:00", ftTime, [](auto& i) { EXPECT_EQ(i.AsTime(), 0.75); }},
        {ftDateTime, "1899-12-29 06:00:00", ftDateTime,
         [](auto& i) { EXPECT_EQ(i.AsDateTime(), -1.25); }},
        {ftBlob, "b", ftBlob, [](auto& i) { EXPECT_EQ(i.Image(), "b"); }},
        {ftMemo, "m", ftMemo, [](auto& i) { EXPECT_EQ(i.Image(), "m"); }},
        {ftOraBlob, "b", ftOraBlob, [](auto& i) { EXPECT_EQ(i.Image(), "b"); }},
        {ftOraClob, "c", ftOraClob, [](auto& i) { EXPECT_EQ(i.Image(), "c"); }},
        {ftTimeStamp, "2000-01-02 03:04:05.006", ftTimeStamp,
         [](auto& i) {
             EXPECT_EQ(i.AsSQLTimeStamp(), (TSQLTimeStamp{2000, 1, 2, 3, 4, 5, 6}));
         }},
        {ftFMTBcd, "-0.50", ftFMTBcd, [](auto& i) { EXPECT_EQ(BcdToStr(i.AsFMTBCD()), "-0.5"); }},
    };
    // In the cases, " true " is trimmed, "1.25E2" takes an exponent, and "-0.50" is kept as FMTBCD
    // "-0.5".
    for (const auto& c : cases) {
        TRdaParamItem item;
        item.DataType(c.type);
        item.AsText(c.text);
        EXPECT_EQ(item.DataType(), c.after) << c.text;
        EXPECT_FALSE(item.IsNull()) << c.text;
        c.check(item);
    }

    TRdaParamItem item;
    item.AsInteger(5);
    // Empty text makes the item null without changing its type.
    item.AsText("");
    EXPECT_TRUE(item.IsNull());
    EXPECT_EQ(item.DataType(), ftInteger);

    struct Bad {
        TFieldType type;
        const char* text;
    } bad[] = {{ftInteger, "x"},       {ftInteger, "1.5"}, {ftSmallint, "40000"},
               {ftWord, "-1"},         {ftFloat, "3,5"},   {ftCurrency, "1e30"},
               {ftDate, "2001-02-29"}, {ftTime, "25:00"},  {ftDateTime, "yesterday"},
               {ftTimeStamp, "x"},     {ftFMTBcd, "1e3"},  {ftGraphic, "x"}};
    // Each bad case starts non-null from AsInteger(1). A failed AsText must throw a message naming
    // the item, leave it null, and keep the type it was given. "2001-02-29" is not a leap day, and
    // ftGraphic has no text form.
    for (const auto& b : bad) {
        TRdaParamItem p;
        p.Name("P");
        p.AsInteger(1);
        p.DataType(b.type);
        try {
            p.AsText(b.text);
            ADD_FAILURE() << b.text;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Unable to call SetAsText for P");
        }
        EXPECT_TRUE(p.IsNull()) << b.text;
        EXPECT_EQ(p.DataType(), b.type) << b.text;
    }
}

// Assign copies name, image, param type, data type, null flag and size. b keeps its own ID, 1.
TEST(ParamItem, AssignCopiesSixAttributesButNotTheId) {
    TRdaParamList list;
    TRdaParamItem& a = list.Add();
    TRdaParamItem& b = list.Add();
    a.Name("A");
    a.AsString("value");
    a.Size(12);
    a.ParamType(ptOutput);
    b.Assign(a);
    EXPECT_EQ(b.Name(), "A");
    EXPECT_EQ(b.Image(), "value");
    EXPECT_EQ(b.ParamType(), ptOutput);
    EXPECT_EQ(b.DataType(), ftString);
    EXPECT_FALSE(b.IsNull());
    EXPECT_EQ(b.Size(), 12);
    EXPECT_EQ(b.ID(), 1);
    // Storing a default item through SetItem replaces the old one's values with the fresh
    // defaults.
    list.SetItem(0, TRdaParamItem());
    EXPECT_EQ(list[0].Name(), "Param1");
    EXPECT_TRUE(list[0].IsNull());
}

TEST(ParamItem, AssignFieldAndAssignToField) {
    struct Case {
        FakeField field;
        TFieldType type_after;
        std::function<void(const TRdaParamItem&)> check;
    } cases[] = {
        {FakeField("S", ftFixedChar, 8, std::string("abc")), ftFixedChar,
         [](auto& i) {
             EXPECT_EQ(i.Image(), "abc");
             EXPECT_EQ(i.Size(), 8);
         }},
        {FakeField("W", ftWideString, 8, std::string("")), ftWideString,
         [](auto& i) { EXPECT_TRUE(i.IsNull()); }},
        {FakeField("N", ftSmallint, 0, std::int16_t{-4}), ftSmallint,
         [](auto& i) { EXPECT_EQ(i.AsSmallint(), -4); }},
        {FakeField("N", ftWord, 0, std::uint16_t{4}), ftWord,
         [](auto& i) { EXPECT_EQ(i.AsWord(), 4); }},
        {FakeField("F", ftFloat, 0, 0.5), ftFloat, [](auto& i) { EXPECT_EQ(i.AsFloat(), 0.5); }},
        {FakeField("C", ftBCD, 0, Currency{10000}), ftBCD,
         [](auto& i) { EXPECT_EQ(i.AsBCD().scaled, 10000); }},
        {FakeField("D", ftDate, 0, VarDate{3}), ftDate, [](auto& i) { EXPECT_EQ(i.AsDate(), 3); }},
        {FakeField("B", ftVarBytes, 4, VarBytes{std::string("\0\1", 2)}), ftVarBytes,
         [](auto& i) { EXPECT_EQ(i.Image(), std::string("\0\1", 2)); }},
        {FakeField("L", ftOraBlob, 0, VarBytes{"zz"}), ftOraBlob,
         [](auto& i) { EXPECT_EQ(i.Image(), "zz"); }},
        {FakeField("M", ftOraClob, 0, std::string("memo")), ftOraClob,
         [](auto& i) { EXPECT_EQ(i.Image(), "memo"); }},
        {FakeField("G", ftGuid, 38, std::string(kNullGuidText)), ftGuid,
         [](auto& i) { EXPECT_EQ(i.Image(), kNullGuidText); }},
        {FakeField("A", ftAutoInc, 0, std::int32_t{9}), ftInteger,  // through Value
         [](auto& i) { EXPECT_EQ(i.AsInteger(), 9); }},
        {FakeField("Z", ftInteger, 0, VarNull{}), ftInteger,
         [](auto& i) { EXPECT_TRUE(i.IsNull()); }},
    };
    // The name starts empty and the item holds 77, so each check shows what the field wrote.
    for (auto& c : cases) {
        TRdaParamItem item;
        item.Name("");
        item.AsInteger(77);
        // A fixed char keeps the field's size 8, an empty wide string makes the item null, and
        // ftAutoInc goes through Value and ends as ftInteger.
        item.AssignField(c.field);
        EXPECT_EQ(item.Name(), c.field.FieldName());
        EXPECT_EQ(item.DataType(), c.type_after) << c.field.FieldName();
        c.check(item);
    }
    TRdaParamItem named;
    named.Name("KEEP");
    // A name already set is not replaced by the field's name.
    named.AssignField(FakeField("OTHER", ftInteger, 0, std::int32_t{1}));
    EXPECT_EQ(named.Name(), "KEEP");

    FakeField target("T", ftFloat, 0, VarNull{});
    named.AsFloat(2.5);
    // AssignToField writes Value into the field, so a null item leaves the field null.
    named.AssignToField(target);
    EXPECT_EQ(target.Value(), Variant(2.5));
    named.SetNull();
    named.AssignToField(target);
    EXPECT_TRUE(target.IsNull());
}

// AsStream returns a stream over the image at position 0. Read returns the bytes actually read,
// here 4 of the 8 asked for.
TEST(ParamItem, StreamAndDataSetHook) {
    TRdaParamItem item;
    item.AsBlob(std::string("\0abc", 4));
    TRdaBytesStream stream = item.AsStream();
    EXPECT_EQ(stream.Position(), 0u);
    EXPECT_EQ(stream.Size(), 4u);
    char buf[8];
    EXPECT_EQ(stream.Read(buf, sizeof buf), 4u);
    EXPECT_EQ(std::string(buf, 4), std::string("\0abc", 4));

    // The loader is process-wide, so it is cleared first. With no loader, AsDataSet throws.
    SetParamDataSetLoader(nullptr);
    try {
        item.AsDataSet();
        FAIL();
    } catch (const ERdaParamException& e) {
        EXPECT_NE(e.Message().find("no dataset loader"), std::string::npos);
    }

    // A dataset that only keeps the image it was built from, so the test can see what the loader
    // received.
    class OneRow : public IRdaParamDataSet {
      public:
        explicit OneRow(std::string image) : image(std::move(image)) {}
        void First() override {}
        bool Eof() const override { return true; }
        void Next() override {}
        IRdaParamField& FieldByName(const std::string&) override { throw Exception("none"); }
        std::string image;
    };
    std::string seen;
    // Setting a loader returns the one before it, which is empty here.
    auto previous = SetParamDataSetLoader([&](const std::string& image) {
        seen = image;
        return std::make_unique<OneRow>(image);
    });
    EXPECT_FALSE(previous);
    auto ds = item.AsDataSet();
    ASSERT_TRUE(ds);
    EXPECT_EQ(static_cast<OneRow&>(*ds).image, std::string("\0abc", 4));
    item.SetNull();
    // A null item's empty image returns nullptr without calling the loader, so seen still holds
    // the first image.
    EXPECT_EQ(item.AsDataSet(), nullptr);  // empty image: no dataset, loader not asked
    EXPECT_EQ(seen, std::string("\0abc", 4));
    // Resets the global loader so later tests start with none.
    SetParamDataSetLoader(nullptr);
}
