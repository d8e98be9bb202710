/*
 * Maps each field type and declared size to a slot width in the record image, maps a width back to
 * a declared size, and sorts types into blob and single-byte text groups. The field list's Add
 * relies on SlotWidthOf, and a layout item's DeclaredSize relies on DeclaredSizeOf.
 */
#include "datasets/field_item.h"

#include <algorithm>
#include <climits>

namespace datasets {

int SlotWidthOf(TFieldType type, std::int64_t declaredSize) {
    const std::int64_t size = std::max<std::int64_t>(declaredSize, 0);
    std::int64_t width = 0;
    switch (type) {
        case ftString:
        case ftBytes:
        case ftVarBytes:
        case ftFixedChar:
        case ftGuid:
            width = size;
            break;
        case ftWideString:
            // Saturate before doubling so a huge size cannot wrap.
            width = std::min<std::int64_t>(size, INT_MAX) * 2;
            break;
        case ftSmallint:
        case ftWord:
        case ftBoolean:
            width = 2;
            break;
        case ftInteger:
        case ftTime:
        case ftAutoInc:
        case ftBlob:
        case ftMemo:
        case ftGraphic:
        case ftFmtMemo:
        case ftTypedBinary:
        case ftDataSet:
        case ftOraBlob:
        case ftOraClob:
            width = 4;
            break;
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftDate:
        case ftDateTime:
        case ftLargeint:
            width = 8;
            break;
        case ftTimeStamp:
            width = 16;
            break;
        case ftFMTBcd:
            width = 34;
            break;
        default:
            width = 0;
            break;
    }
    // Example: a wide string declared at 2^31 gives INT_MAX * 2 above, which this final clamp
    // brings down to INT_MAX; every other width is already at most INT_MAX.
    return static_cast<int>(std::min<std::int64_t>(width, INT_MAX));
}

int DeclaredSizeOf(TFieldType type, int width) {
    switch (type) {
        case ftString:
        case ftBytes:
        case ftVarBytes:
        case ftFixedChar:
        // ftDataSet gives back its width unchanged, which is the 4-byte blob id width that
        // SlotWidthOf assigns it.
        case ftDataSet:
        case ftGuid:
            return width;
        case ftWideString:
            // Inverse of the doubling in SlotWidthOf: a width of 20 gives 10, and an odd stored
            // width loses its last byte.
            return width / 2;
        default:
            return 0;
    }
}

bool IsBlobType(TFieldType type) {
    switch (type) {
        case ftBlob:
        case ftMemo:
        case ftGraphic:
        case ftFmtMemo:
        case ftTypedBinary:
        case ftDataSet:
        case ftOraBlob:
        case ftOraClob:
            return true;
        default:
            return false;
    }
}

bool IsTextType(TFieldType type) {
    return type == ftString || type == ftFixedChar || type == ftGuid;
}

}  // namespace datasets
