#pragma once
// Text and number forms of the 34-byte packed decimal (TBcd): `Precision` digits, two a byte
// from the high nibble of Fraction[0] on, the last `places` of them after the decimal point.
// The empty packed decimal (all zero bytes) is 0.
#include <string>
#include <string_view>

#include "dataclient/value_types.h"

// Plain decimal text: "-" for negatives, no leading zeros before the point, no trailing zeros
// after it, no point for whole numbers ("12.5", "-0.001", "0"). A digit nibble above 9 raises
// EConvertError "Invalid packed decimal".
std::string BcdToStr(const TBcd& value);
// Optional sign, digits with at most one '.', no exponent; at most 64 significant digits and
// at most 63 after the point. The digits are kept as written (12.50 keeps two places).
bool TryStrToBcd(std::string_view text, TBcd& value);
TBcd StrToBcd(std::string_view text);  // EConvertError on failure

double BcdToDouble(const TBcd& value);
// Fails for non-finite values and magnitudes that need more digits than a packed decimal has.
bool TryDoubleToBcd(double value, TBcd& out);
TBcd CurrToBcd(Currency value);
// Rounds half to even past the fourth decimal; fails when out of the currency range.
bool TryBcdToCurr(const TBcd& value, Currency& out);
