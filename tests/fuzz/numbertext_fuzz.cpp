// Fuzz target of the number texts of the parameter fields and the "Config" dialog: the bytes as
// UTF-8 text. textToInteger must agree with the C library's strtol, and whatever textToDouble
// reads, the dialog's text of it must read back as the same value (to ten significant digits
// where the dialog shows ten).
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gui/numbertext.h"

namespace {

void CheckInteger(const QString& text) {
    bool overflow = false;
    const long value = textToInteger(text, &overflow);
    // The C library stops at an embedded NUL; so does the text's first non-digit.
    const std::string utf8 = text.toStdString();
    errno = 0;
    const long expected = std::strtol(utf8.c_str(), nullptr, 10);
    if (value != expected || overflow != (errno == ERANGE)) {
        std::abort();
    }
}

void CheckPermittivity(const QString& text) {
    const double value = textToDouble(text);
    const QString shown = permittivityText(value);
    const double back = textToDouble(shown);
    if (std::isnan(value)) {
        if (!std::isnan(back)) {
            std::abort();
        }
        return;
    }
    if (std::isinf(value) || back == value) {
        if (back != value) {
            std::abort();
        }
        return;
    }
    // Ten significant digits, rounded: within half a unit of the tenth digit. The window is that
    // of the rounded value, so it starts a little below 0.1.
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 0.0999999999 && magnitude < 1e10) ||
        std::fabs(back - value) > 5.000001e-10 * magnitude) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CheckInteger(text);
    CheckPermittivity(text);
    return 0;
}
