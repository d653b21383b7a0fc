#include "gui/numbertext.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

qsizetype skipBlanks(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    return i;
}

// Reads an optional sign at i; true when it was a minus.
bool readSign(const QString& text, qsizetype& i) {
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        return text[i++] == u'-';
    }
    return false;
}

bool startsWithWord(const QString& text, qsizetype i, QLatin1StringView word) {
    return text.mid(i, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

}  // namespace

double textToDouble(const QString& text) {
    qsizetype i = skipBlanks(text);
    const bool negative = readSign(text, i);
    const double sign = negative ? -1.0 : 1.0;

    if (startsWithWord(text, i, QLatin1StringView("inf"))) {
        return sign * std::numeric_limits<double>::infinity();
    }
    if (startsWithWord(text, i, QLatin1StringView("nan"))) {
        return std::numeric_limits<double>::quiet_NaN();
    }

    // The longest prefix of the form digits [. digits] [e [sign] digits], with at least one digit
    // in the mantissa; decimalExponent tracks the power of ten of its leading nonzero digit, so
    // that a number out of range can be told to be too large or too small.
    std::string number;
    bool anyDigit = false;
    bool seenNonZero = false;
    long decimalExponent = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        anyDigit = true;
        seenNonZero = seenNonZero || text[i] != u'0';
        if (seenNonZero) {
            ++decimalExponent;
        }
        number += static_cast<char>(text[i].unicode());
    }
    if (i < text.size() && text[i] == u'.') {
        number += '.';
        for (++i; i < text.size() && isDigit(text[i]); ++i) {
            anyDigit = true;
            if (!seenNonZero && text[i] == u'0') {
                --decimalExponent;
            }
            seenNonZero = seenNonZero || text[i] != u'0';
            number += static_cast<char>(text[i].unicode());
        }
    }
    if (!anyDigit) {
        return 0.0;
    }
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        const bool negativeExponent = readSign(text, j);
        std::string exponent;
        for (; j < text.size() && isDigit(text[j]); ++j) {
            exponent += static_cast<char>(text[j].unicode());
        }
        if (!exponent.empty()) {
            number += negativeExponent ? "e-" : "e";
            number += exponent;
            long e = 0;
            const auto parsed =
                std::from_chars(exponent.data(), exponent.data() + exponent.size(), e);
            const long limit = 100000;
            e = parsed.ec == std::errc() ? std::min(e, limit) : limit;
            decimalExponent += negativeExponent ? -e : e;
        }
    }

    double magnitude = 0.0;
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), magnitude);
    if (parsed.ec == std::errc::result_out_of_range) {
        magnitude =
            seenNonZero && decimalExponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return sign * magnitude;
}

long textToInteger(const QString& text, bool* overflow) {
    qsizetype i = skipBlanks(text);
    const bool negative = readSign(text, i);
    bool outOfRange = false;
    long value = 0;
    // Accumulated towards the sign, so that LONG_MIN itself is in range.
    for (; i < text.size() && isDigit(text[i]); ++i) {
        const long digit = text[i].unicode() - u'0';
        if (outOfRange) {
            continue;
        }
        if (negative ? value < (LONG_MIN + digit) / 10 : value > (LONG_MAX - digit) / 10) {
            outOfRange = true;
            value = negative ? LONG_MIN : LONG_MAX;
            continue;
        }
        value = value * 10 + (negative ? -digit : digit);
    }
    if (overflow != nullptr) {
        *overflow = outOfRange;
    }
    return value;
}

QString permittivityText(double value) {
    // "d.ddddddddde[+-]x": the ten significant digits, rounded, and the power of ten of the first.
    char scientific[32];
    std::snprintf(scientific, sizeof scientific, "%.9e", std::fabs(value));
    const QString text = QString::fromLatin1(scientific);
    const QString digits = text.left(1) + text.mid(2, 9);
    const int pointPosition = text.mid(12).toInt() + 1;  // digits before the point

    if (!std::isfinite(value) || pointPosition < 0 || pointPosition > 10) {
        // Ten digits around a point cannot show it: the shortest text that reads back exactly.
        char shortest[32];
        const auto written = std::to_chars(shortest, shortest + sizeof shortest, value);
        return QString::fromLatin1(shortest, written.ptr - shortest);
    }
    const QString shown = pointPosition == 10
                              ? digits
                              : digits.left(pointPosition) + u'.' + digits.mid(pointPosition);
    return value < 0 ? u'-' + shown : shown;
}

QString metricText(double value) {
    return std::isnan(value) ? QStringLiteral("n/a") : QString::asprintf("%.3g", value);
}
