#pragma once

#include <QString>

// Numbers typed by the user, read the way the C library's wide-string conversions read them:
// leading white space is skipped, the number ends at the first character that does not fit, and
// text without a number gives 0. No locale takes part: the decimal point is always ".".

// An optional sign, digits with an optional decimal point, an optional exponent; also "inf",
// "infinity" and "nan" in any letter case. A number too large for a double gives an infinity of
// its sign, one too small gives zero.
double textToDouble(const QString& text);

// An optional sign and decimal digits. A number outside the range of long gives the nearest
// limit and sets *overflow (when given) to true; otherwise *overflow is set to false.
long textToInteger(const QString& text, bool* overflow = nullptr);

// A permittivity as the "Config" dialog shows it: its first ten significant digits, rounded, with
// the decimal point placed among them ("1.000000000", "12.50000000", ".5000000000"; ten integer
// digits have no point). Values that ten digits around a point cannot show (below 0.1, from 1e10
// up), infinities and NaN are shown in the shortest text that textToDouble reads back exactly;
// a negative value in the window is its magnitude's text after a minus sign.
QString permittivityText(double value);

// A metric as the results show it: three significant digits ("0.0413", "1.04", "1.2e+03"), "n/a"
// for NaN.
QString metricText(double value);
