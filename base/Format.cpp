/*
 * Stateless helpers for text and dates, built on the C library's formatting and time calls.
 */
#include "base/Format.h"

#include <cstdarg>
#include <cstdio>

namespace ordalis {

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its argument list, so it runs on a copy and leaves args whole for
    // the writing pass.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        // vsnprintf also writes a terminating zero: for "abc" the length is 3 and the buffer 4,
        // and the last resize drops the zero.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(args);
    return text;
}

std::string CutText(const std::string& text, std::size_t maxLength) {
    return text.size() <= maxLength ? text : text.substr(0, maxLength);
}

const char* MonthAbbreviation(int month) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return month >= 0 && month < 12 ? kMonths[month] : kMonths[0];
}

std::tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace ordalis
