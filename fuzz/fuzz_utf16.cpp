#include "FuzzSupport.h"
#include "tags/Utf16Converter.h"

#include <cstring>

FuzzSeeds fuzzSeeds() {
    return {
        {"ascii", QByteArray("A\0B\0\0\0", 6)},  {"pair", QByteArray("\x3D\xD8\x00\xDE", 4)},
        {"lone_low", QByteArray("\x00\xDE", 2)}, {"partial", QByteArray("A\0\x3D\xD8", 4)},
        {"odd", QByteArray("A\0B\0C", 5)},       {"latin", QByteArray("\xE9\x00\xAC\x20", 4)},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<QByteArray> text = Utf16Converter::toUtf8(data, size);
    // A result is never longer than three bytes per input unit (four per surrogate pair).
    if (text && (static_cast<size_t>(text->size()) > size / 2 * 3 ||
                 std::strlen(text->constData()) != static_cast<size_t>(text->size())))
        std::abort();
    return 0;
}
