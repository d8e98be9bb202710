#include "datasets/rows_reader.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dataclient/param_bcd.h"
#include "datasets/code_page.h"
#include "datasets/date_codec.h"
#include "datasets/db_errors.h"
#include "datasets/record_slots.h"
#include "platform/format_settings.h"

namespace datasets {
namespace {

namespace slots = datasets::slots;

std::uint64_t LoadU64(const char* p) {
    return slots::LoadLE<std::uint64_t>(reinterpret_cast<const std::uint8_t*>(p));
}

// First byte in 0x02..0x08 at or after `pos`, or `size`. Everything else is plain text, so this
// is where the time goes for text columns; 16 bytes at a time where the machine allows.
std::size_t FindMarker(const char* data, std::size_t pos, std::size_t size) {
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi8(2);
    const __m128i span = _mm_set1_epi8(6);
    while (size - pos >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
        const __m128i shifted = _mm_sub_epi8(bytes, bias);  // marker bytes become 0..6
        const __m128i inRange = _mm_cmpeq_epi8(_mm_min_epu8(shifted, span), shifted);
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(inRange));
        if (mask != 0) return pos + static_cast<std::size_t>(std::countr_zero(mask));
        pos += 16;
    }
#endif
    for (; pos < size; ++pos) {
        const auto b = static_cast<unsigned char>(data[pos]);
        if (static_cast<unsigned char>(b - 2) <= 6) return pos;
    }
    return size;
}

// An optional sign and decimal digits, nothing else (the grammar of the shared integer
// conversions); false on overflow.
bool ParseInt64(std::string_view text, std::int64_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    std::uint64_t v = 0;
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    for (; i < text.size(); ++i) {
        const unsigned d = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
        if (d > 9) return false;
        if (v > (limit - d) / 10) return false;
        v = v * 10 + d;
    }
    value = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
    return true;
}

bool ParseInt32(std::string_view text, std::int32_t& value) {
    std::int64_t v = 0;
    if (!ParseInt64(text, v) || v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    value = static_cast<std::int32_t>(v);
    return true;
}

double ParseFloatOrZero(std::string_view text) {
    double v = 0;
    return platform::TryStrToFloat(text, v) ? v : 0.0;
}

// Exact double rounding: value = mantissa x 2^exponent.
struct Decomposed {
    std::uint64_t mantissa;
    int exponent;
};
Decomposed Decompose(double a) {
    const auto bits = std::bit_cast<std::uint64_t>(a);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0) return {fraction, -1074};
    return {fraction | (std::uint64_t{1} << 52), biased - 1075};
}

// Rounds a non-negative value to a whole number, half to even, as nearbyint does in the default
// rounding mode: below 2^52 adding 2^52 leaves no bits for a fraction.
inline double RoundToNearest(double x) {
    constexpr double kTwo52 = 4503599627370496.0;
    return x < kTwo52 ? (x + kTwo52) - kTwo52 : x;
}

// A 128-bit product holds mantissa x 1E15 (below 2^103) exactly.
__extension__ typedef unsigned __int128 Wide128;

}  // namespace

// ---- run texts --------------------------------------------------------------------------------

std::size_t FormatDoubleRun(double value, char* out) {
    if (std::isnan(value)) {
        std::memcpy(out, "NAN", 3);
        return 3;
    }
    if (std::isinf(value)) {
        if (value < 0) {
            std::memcpy(out, "-INF", 4);
            return 4;
        }
        std::memcpy(out, "INF", 3);
        return 3;
    }
    const auto r = std::to_chars(out, out + kMaxDoubleRunText, value, std::chars_format::fixed, 15);
    std::size_t n = static_cast<std::size_t>(r.ptr - out);
    // Fixed notation with 15 decimals always has a point: drop the zeros after it, then the
    // point itself when nothing is left behind it.
    while (out[n - 1] == '0') --n;
    if (out[n - 1] == '.') --n;
    const bool negative = out[0] == '-';
    const std::size_t digits = negative ? 1 : 0;
    if (n == digits + 1 && out[digits] == '0') return 0;  // zero (of either sign) shows nothing
    if (out[digits] == '0') {
        // "0.5" -> ".5": the pattern has no mandatory digit before the point.
        std::memmove(out + digits, out + digits + 1, n - digits - 1);
        --n;
    }
    return n;
}

std::string DoubleRunText(double value) {
    char buffer[kMaxDoubleRunText];
    return std::string(buffer, FormatDoubleRun(value, buffer));
}

double DoubleRunValue(double value) {
    if (!std::isfinite(value)) return value;
    const double magnitude = std::fabs(value);
    // From 16 on, two neighbouring doubles are more than 1E-15 apart, so the text rounded to 15
    // decimals reads back as the value itself.
    if (magnitude >= 16.0) return value;
    if (magnitude == 0.0) return 0.0;
    // Round magnitude x 1E15 to a whole number exactly (half to even, as the text does); the
    // value read back is that number / 1E15, which one correctly rounded division gives as long
    // as the number is exact in a double.
    constexpr std::uint64_t kScale = 1000000000000000ULL;
    const Decomposed d = Decompose(magnitude);
    const int shift = -d.exponent;  // at least 48 below 16
    std::uint64_t whole = 0;
    if (shift < 128) {
        const Wide128 product = static_cast<Wide128>(d.mantissa) * kScale;
        const Wide128 one = 1;
        const Wide128 quotient = product >> shift;
        const Wide128 rest = product & ((one << shift) - 1);
        const Wide128 half = one << (shift - 1);
        whole = static_cast<std::uint64_t>(quotient);
        if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
    }
    if (whole == 0) return 0.0;
    double result = 0;
    if (whole <= (std::uint64_t{1} << 53)) {
        result = static_cast<double>(whole) / static_cast<double>(kScale);
    } else {
        // Above 2^53 the number is no longer exact in a double, but the result lies in [8, 16],
        // where doubles are 2^-49 apart: round whole x 2^49 / 1E15 to an integer (half to even).
        const Wide128 scaled = static_cast<Wide128>(whole) << 49;
        auto q = static_cast<std::uint64_t>(scaled / kScale);
        const auto r = static_cast<std::uint64_t>(scaled % kScale);
        if (2 * r > kScale || (2 * r == kScale && (q & 1) != 0)) ++q;
        result = std::ldexp(static_cast<double>(q), -49);
    }
    return value < 0 ? -result : result;
}

std::string CurrencyRunText(std::int64_t scaled) {
    return platform::CurrToStr(scaled);
}

std::string FmtBcdRunText(const std::uint8_t* bytes34) {
    const TBcd bcd = slots::GetFmtBcd(bytes34, slots::kFmtBcdSize);
    try {
        return BcdToStr(bcd);
    } catch (const Exception&) {
        return {};
    }
}

// ---- the reader -------------------------------------------------------------------------------

namespace {

// The text a run stands for.
template <class RunT>
void AppendRunTextTo(const RunT& run, std::string& out) {
    switch (run.lead) {
        case kRowsDoubleRun: {
            char buffer[kMaxDoubleRunText];
            out.append(buffer, FormatDoubleRun(run.number, buffer));
            break;
        }
        case kRowsCurrencyRun:
            out += CurrencyRunText(run.amount);
            break;
        case kRowsFmtBcdRun:
            out += FmtBcdRunText(run.bcd);
            break;
        default: {
            char buffer[16];
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, run.sideIndex);
            out.append(buffer, r.ptr);
            break;
        }
    }
}

bool IsNullText(std::string_view text) {
    return text.size() == 1 && text[0] == kRowsNullMark;
}

void DiscardBlobs(RowsSink& sink, const std::vector<std::int32_t>& ids) {
    for (std::int32_t id : ids) sink.DiscardBlob(id);
}

enum class RowEvent : std::uint8_t {
    kFieldEnd,  // a field's text ended: EndedField() and its run or text
    kRowEnd,    // the row ended; Pos() is just after its end byte
    kCut,       // the text ends inside the row
};

// The walk over the rows text, row by row and field by field. Pure: it finds where each field's
// text ends and what that text is (the input bytes, one run alone, or a mix formatted into
// `scratch`); the reader converts it. A bytes run's bytes go to `side` when met, so that an index
// in a later field's text can name them.
template <class RunT>
class RowWalk {
  public:
    RowWalk(std::string_view text, std::size_t fieldCount, std::string& scratch,
            std::vector<std::string_view>& side)
        : data_(text.data()),
          size_(text.size()),
          fieldCount_(fieldCount),
          // Field 0's text is followed even without fields: it decides whether a row reads "NULL".
          tracked_(fieldCount == 0 ? 1 : fieldCount),
          scratch_(scratch),
          side_(side) {}

    void StartRow() {
        field_ = 0;
        fieldStart_ = pos_;
        state_ = State::kPlain;
    }
    RowEvent Next();

    std::size_t Pos() const { return pos_; }
    std::size_t Field() const { return field_; }  // the fields of the row ended so far
    std::size_t EndedField() const { return field_ - 1; }
    // The run the field that ended is, or null when it ended as text.
    const RunT* EndedRun() const { return endedRun_; }
    std::string_view EndedText() const { return endedText_; }
    // Whether the row that ended reads "NULL", which ends the data.
    bool IsNullRow() const { return nullRow_; }

  private:
    enum class State : std::uint8_t { kPlain, kSingleRun, kMixed };

    void EndField(std::size_t at);
    bool TakeNumberRun(char lead, std::size_t at);
    void TakeFmtBcdRun(std::size_t at);
    void TakeBytesRun(std::size_t at);
    void AddRun(const RunT& run, std::size_t at);
    void ToMixed(std::string_view plainBefore);
    // The current field's text up to `end`, when it is no single run.
    std::string_view Text(std::size_t end) const {
        return state_ == State::kPlain ? std::string_view(data_ + fieldStart_, end - fieldStart_)
                                       : std::string_view(scratch_);
    }

    const char* data_;
    std::size_t size_;
    std::size_t fieldCount_;
    std::size_t tracked_;
    std::size_t pos_ = 0;
    std::size_t field_ = 0;
    std::size_t fieldStart_ = 0;
    State state_ = State::kPlain;
    RunT run_;     // the run being read
    RunT single_;  // the run a field so far is
    const RunT* endedRun_ = nullptr;
    std::string_view endedText_;
    bool nullRow_ = false;
    std::string& scratch_;
    std::vector<std::string_view>& side_;
};

template <class RunT>
RowEvent RowWalk<RunT>::Next() {
    for (;;) {
        const std::size_t at = FindMarker(data_, pos_, size_);
        if (at == size_) return RowEvent::kCut;
        if (at > pos_ && field_ < tracked_ && state_ != State::kPlain) {
            const std::string_view plain(data_ + pos_, at - pos_);
            if (state_ == State::kSingleRun) ToMixed({});
            scratch_.append(plain);
        }
        const char lead = data_[at];
        switch (lead) {
            case kRowsPartEnd:
                EndField(at);
                return RowEvent::kFieldEnd;
            case kRowsNullMark:  // plain text; its meaning shows when the field ends
                if (field_ < tracked_ && state_ != State::kPlain) {
                    if (state_ == State::kSingleRun) ToMixed({});
                    scratch_.push_back(kRowsNullMark);
                }
                pos_ = at + 1;
                break;
            case kRowsRowEnd:
                nullRow_ = field_ == 0 && state_ != State::kSingleRun && Text(at) == "NULL";
                pos_ = at + 1;
                return RowEvent::kRowEnd;
            case kRowsDoubleRun:
            case kRowsCurrencyRun:
                if (TakeNumberRun(lead, at)) return RowEvent::kFieldEnd;
                break;
            case kRowsFmtBcdRun:
                TakeFmtBcdRun(at);
                break;
            default:  // kRowsBytesRun
                TakeBytesRun(at);
                break;
        }
    }
}

template <class RunT>
void RowWalk<RunT>::EndField(std::size_t at) {
    if (state_ == State::kSingleRun) {
        endedRun_ = &single_;
    } else {
        endedRun_ = nullptr;
        endedText_ = Text(at);
    }
    ++field_;
    fieldStart_ = at + 1;
    state_ = State::kPlain;
    pos_ = at + 1;
}

// A double or currency run; true when it is a whole field by itself, which has then ended.
template <class RunT>
bool RowWalk<RunT>::TakeNumberRun(char lead, std::size_t at) {
    const std::size_t left = size_ - at - 1;  // bytes after the lead byte
    if (left < 8) {
        pos_ = size_;
        return false;
    }
    run_ = RunT{};
    run_.lead = lead;
    const std::uint64_t bits = LoadU64(data_ + at + 1);
    if (lead == kRowsDoubleRun) {
        run_.number = std::bit_cast<double>(bits);
    } else {
        run_.amount = static_cast<std::int64_t>(bits);
    }
    // How numbers and dates arrive: a field that is this run alone.
    if (left > 8 && data_[at + 9] == kRowsPartEnd && at == fieldStart_ && state_ == State::kPlain &&
        field_ < fieldCount_) {
        endedRun_ = &run_;
        ++field_;
        pos_ = fieldStart_ = at + 10;
        return true;
    }
    AddRun(run_, at);
    pos_ = at + 9;
    return false;
}

template <class RunT>
void RowWalk<RunT>::TakeFmtBcdRun(std::size_t at) {
    if (size_ - at - 1 < slots::kFmtBcdSize) {
        pos_ = size_;
        return;
    }
    run_ = RunT{};
    run_.lead = kRowsFmtBcdRun;
    run_.bcd = reinterpret_cast<const std::uint8_t*>(data_ + at + 1);
    AddRun(run_, at);
    pos_ = at + 1 + slots::kFmtBcdSize;
}

template <class RunT>
void RowWalk<RunT>::TakeBytesRun(std::size_t at) {
    const std::size_t left = size_ - at - 1;  // bytes after the lead byte
    if (left < 4) {
        pos_ = size_;
        return;
    }
    const auto length = static_cast<std::int32_t>(
        slots::LoadLE<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(data_ + at + 1)));
    if (length <= 0) {
        // Nothing added and no text, but the run's bytes must not show in a plain field's text.
        pos_ = at + 5;
        if (field_ < tracked_ && state_ == State::kPlain) {
            if (at == fieldStart_) {
                fieldStart_ = pos_;
            } else {
                ToMixed(std::string_view(data_ + fieldStart_, at - fieldStart_));
            }
        }
        return;
    }
    if (left - 4 < static_cast<std::size_t>(length)) {
        pos_ = size_;
        return;
    }
    run_ = RunT{};
    run_.lead = kRowsBytesRun;
    run_.sideIndex = static_cast<std::uint32_t>(side_.size());
    side_.emplace_back(data_ + at + 5, static_cast<std::size_t>(length));
    AddRun(run_, at);
    pos_ = at + 5 + static_cast<std::size_t>(length);
}

template <class RunT>
void RowWalk<RunT>::AddRun(const RunT& run, std::size_t at) {
    if (field_ >= tracked_) return;
    if (state_ == State::kPlain && at == fieldStart_) {
        single_ = run;
        state_ = State::kSingleRun;
        return;
    }
    if (state_ != State::kMixed) ToMixed(std::string_view(data_ + fieldStart_, at - fieldStart_));
    AppendRunTextTo(run, scratch_);
}

// Brings a field that has seen a run and more into the scratch text.
template <class RunT>
void RowWalk<RunT>::ToMixed(std::string_view plainBefore) {
    scratch_.clear();
    if (state_ == State::kSingleRun) {
        AppendRunTextTo(single_, scratch_);
    } else {
        scratch_.append(plainBefore);
    }
    state_ = State::kMixed;
}

}  // namespace

TRdaRowsReader::TRdaRowsReader(const TRdaFieldList& layout) {
    const SlotRef* refs = layout.Slots();
    plans_.resize(static_cast<std::size_t>(layout.Count()));
    const auto bitmap = static_cast<std::uint32_t>(layout.NullBitmapOffset());
    for (int k = 0; k < layout.Count(); ++k) {
        Plan& plan = plans_[static_cast<std::size_t>(k)];
        const SlotRef& ref = refs[k];
        plan.offset = ref.offset;
        plan.width = ref.width;
        plan.bitByte = bitmap + static_cast<std::uint32_t>(k) / 8;
        plan.bitMask = static_cast<std::uint8_t>(1u << (k % 8));
        plan.number = layout[k].Number;
        if (!ref.holdsValue) continue;  // no record form: the field stays null
        switch (ref.type) {
            case ftString:
            case ftFixedChar:
            case ftGuid:
                plan.kind = Kind::kText;
                break;
            case ftWideString:
                plan.kind = Kind::kWide;
                break;
            case ftSmallint:
            case ftWord:
                plan.kind = Kind::kInt16;
                break;
            case ftInteger:
            case ftAutoInc:
                plan.kind = Kind::kInt32;
                break;
            case ftBoolean:
                plan.kind = Kind::kBoolean;
                break;
            case ftFloat:
            case ftCurrency:
                plan.kind = Kind::kFloat;
                break;
            case ftBCD:
                plan.kind = Kind::kBcd;
                break;
            case ftDate:
                plan.kind = Kind::kDate;
                break;
            case ftDateTime:
                plan.kind = Kind::kDateTime;
                break;
            case ftTime:
                plan.kind = Kind::kTime;
                break;
            case ftLargeint:
                plan.kind = Kind::kLargeint;
                break;
            case ftTimeStamp:
                plan.kind = Kind::kTimeStamp;
                break;
            case ftFMTBcd:
                plan.kind = Kind::kFmtBcd;
                break;
            case ftBytes:
            case ftVarBytes:
                plan.kind = Kind::kBytes;
                break;
            default:
                plan.kind = IsBlobType(ref.type) ? Kind::kBlob : Kind::kIgnore;
                break;
        }
    }
    image_.assign(static_cast<std::size_t>(layout.RecordSize()), '\0');
}

void TRdaRowsReader::AppendRunText(const Run& run, std::string& out) const {
    AppendRunTextTo(run, out);
}

void TRdaRowsReader::StoreDateTime(const Plan& plan, double value) {
    // Zero and values that are no date leave the all-zero slot; the field still has a value.
    SetBit(plan);
    if (value == 0.0 || !std::isfinite(value)) return;
    std::uint8_t* slot = Slot(plan);
    if (value > 0 && value < 1.0e8 && plan.kind != Kind::kTimeStamp) {
        // The usual case, without the general conversion's sign handling and range checks: every
        // quantity below stays under 2^53, so the doubles are exact.
        const double rounded = RoundToNearest(value * kMSecsPerDay);
        if (plan.kind == Kind::kDateTime) {
            slots::PutDouble(slot, plan.width,
                             rounded + static_cast<double>(kDateDelta) * kMSecsPerDay);
            return;
        }
        const auto m = static_cast<std::int64_t>(rounded);
        if (plan.kind == Kind::kDate) {
            slots::PutDayNumber(slot, plan.width,
                                static_cast<std::int32_t>(m / kMSecsPerDay + kDateDelta));
        } else {
            slots::PutInt32(slot, plan.width, static_cast<std::int32_t>(m % kMSecsPerDay));
        }
        return;
    }
    if (plan.kind == Kind::kTimeStamp) {
        TSQLTimeStamp ts;
        if (TryDateTimeToSQLTimeStamp(value, ts)) slots::PutTimeStamp(slot, plan.width, ts);
        return;
    }
    DayAndTime dt;
    if (!TryDateTimeToDayAndTime(value, dt)) return;
    switch (plan.kind) {
        case Kind::kDate:
            slots::PutDayNumber(slot, plan.width, dt.Date);
            break;
        case Kind::kDateTime:
            slots::PutDouble(slot, plan.width, DayAndTimeToMSecs(dt));
            break;
        default:  // kTime
            slots::PutInt32(slot, plan.width, dt.Time);
            break;
    }
}

void TRdaRowsReader::StoreSideEntry(const Plan& plan, std::int64_t index) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= side_.size()) {
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
    const std::string_view bytes = side_[static_cast<std::size_t>(index)];
    if (bytes.empty()) return;  // no bytes, no value
    if (plan.kind == Kind::kBytes) {
        slots::PutBytes(Slot(plan), plan.width, bytes);
    } else {
        const std::int32_t id = sink_->StoreBlob(plan.number, bytes);
        rowBlobs_.push_back(id);
        slots::PutInt32(Slot(plan), plan.width, id);
    }
    SetBit(plan);
}

void TRdaRowsReader::ConvertText(const Plan& plan, std::string_view text) {
    std::uint8_t* slot = Slot(plan);
    switch (plan.kind) {
        case Kind::kIgnore:
            return;
        case Kind::kText:
            slots::PutText(slot, plan.width, text);
            break;
        case Kind::kWide:
            slots::PutWideText(slot, plan.width, text, &SingleByteToUnit);
            break;
        case Kind::kInt16: {
            std::int32_t v = 0;
            if (!ParseInt32(text, v)) v = 0;
            slots::PutUInt16(slot, plan.width, static_cast<std::uint16_t>(v));
            break;
        }
        case Kind::kInt32: {
            std::int32_t v = 0;
            if (!ParseInt32(text, v)) v = 0;
            slots::PutInt32(slot, plan.width, v);
            break;
        }
        case Kind::kBoolean:
            slots::PutBoolean(slot, plan.width, text == "1");
            break;
        case Kind::kFloat:
            slots::PutDouble(slot, plan.width, ParseFloatOrZero(text));
            break;
        case Kind::kBcd: {
            std::int64_t scaled = 0;
            if (!platform::TryStrToCurr(text, scaled)) scaled = 0;
            slots::PutInt64(slot, plan.width, scaled);
            break;
        }
        case Kind::kDate:
        case Kind::kDateTime:
        case Kind::kTime:
        case Kind::kTimeStamp:
            StoreDateTime(plan, ParseFloatOrZero(text));
            return;
        case Kind::kLargeint: {
            std::int64_t v = 0;
            if (!ParseInt64(text, v)) v = 0;
            slots::PutInt64(slot, plan.width, v);
            break;
        }
        case Kind::kFmtBcd: {
            TBcd bcd;
            if (!TryStrToBcd(text, bcd)) bcd = TBcd{};
            slots::PutFmtBcd(slot, plan.width, bcd);
            break;
        }
        case Kind::kBytes:
        case Kind::kBlob: {
            // Byte values are null when their text is empty, not only when it is the null mark.
            if (text.empty()) return;
            std::int64_t index = 0;
            if (!ParseInt64(text, index)) {
                throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
            }
            StoreSideEntry(plan, index);
            return;
        }
    }
    SetBit(plan);
}

void TRdaRowsReader::ConvertRun(const Plan& plan, const Run& run) {
    switch (run.lead) {
        case kRowsBytesRun:
            if (plan.kind == Kind::kBytes || plan.kind == Kind::kBlob) {
                StoreSideEntry(plan, run.sideIndex);
                return;
            }
            break;
        case kRowsDoubleRun:
            if (plan.kind == Kind::kFloat) {
                slots::PutDouble(Slot(plan), plan.width, DoubleRunValue(run.number));
                SetBit(plan);
                return;
            }
            if (plan.kind == Kind::kDate || plan.kind == Kind::kDateTime ||
                plan.kind == Kind::kTime || plan.kind == Kind::kTimeStamp) {
                StoreDateTime(plan, DoubleRunValue(run.number));
                return;
            }
            break;
        case kRowsCurrencyRun:
            if (plan.kind == Kind::kBcd) {
                slots::PutInt64(Slot(plan), plan.width, run.amount);
                SetBit(plan);
                return;
            }
            // Exact below 2^53: one correctly rounded division, as reading the decimal text is.
            if (plan.kind == Kind::kFloat && run.amount <= (std::int64_t{1} << 53) &&
                run.amount >= -(std::int64_t{1} << 53)) {
                slots::PutDouble(Slot(plan), plan.width, static_cast<double>(run.amount) / 10000.0);
                SetBit(plan);
                return;
            }
            break;
        default:
            break;
    }
    scratch_.clear();
    AppendRunText(run, scratch_);
    ConvertText(plan, scratch_);
}

RowsReadResult TRdaRowsReader::Read(std::string_view text, RowsSink& sink) {
    RowsReadResult result;
    sink_ = &sink;
    const std::size_t fieldCount = plans_.size();
    RowWalk<Run> row(text, fieldCount, scratch_, side_);
    while (row.Pos() < text.size()) {
        std::memset(image_.data(), 0, image_.size());
        side_.clear();
        rowBlobs_.clear();
        row.StartRow();
        try {
            for (;;) {
                const RowEvent event = row.Next();
                if (event == RowEvent::kFieldEnd) {
                    const std::size_t field = row.EndedField();
                    if (field >= fieldCount) continue;
                    if (const Run* run = row.EndedRun()) {
                        ConvertRun(plans_[field], *run);
                    } else if (!IsNullText(row.EndedText())) {
                        ConvertText(plans_[field], row.EndedText());
                    }
                    continue;
                }
                if (event == RowEvent::kCut) {
                    // An unfinished row after the last row end is dropped.
                    DiscardBlobs(sink, rowBlobs_);
                    return result;
                }
                if (row.IsNullRow()) {
                    result.endedByNullRow = true;
                    return result;
                }
                // Fields with no part end after them have the empty text.
                // (A view of a literal: the slot writers may hand its pointer to memchr.)
                for (std::size_t k = row.Field(); k < fieldCount; ++k) {
                    ConvertText(plans_[k], std::string_view("", 0));
                }
                sink.StoreRow(image_, row.Pos());
                ++result.rows;
                break;
            }
        } catch (...) {
            DiscardBlobs(sink, rowBlobs_);
            throw;
        }
    }
    return result;
}

}  // namespace datasets
