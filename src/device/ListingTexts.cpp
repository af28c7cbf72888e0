/*
 * Turns the C strings of one listing into QStrings and years, reusing earlier results. A shared
 * text is looked for first in its field's last entry, then in one map common to all fields; own()
 * bypasses both. Callers must pass non-null pointers.
 */
#include "device/ListingTexts.h"

#include "device/LibraryRecords.h"

#include <cstring>

namespace {

// A library text as a QString. Most texts are plain ASCII, which converts without the UTF-8 decoder.
QString decodedText(const char* text, bool latin1) {
    const std::size_t length = std::strlen(text);
    if (latin1)
        return QString::fromLatin1(text, qsizetype(length));
    // ORing the bytes keeps any high bit: C3 A9 gives EB, so the text goes to the UTF-8 decoder.
    unsigned char high = 0;
    for (std::size_t i = 0; i < length; ++i)
        high |= static_cast<unsigned char>(text[i]);
    if (high < 0x80)
        return QString::fromLatin1(text, qsizetype(length));
    return QString::fromUtf8(text, qsizetype(length));
}

} // namespace

QString ListingTexts::shared(Field field, const char* bytes) {
    Recent& recent = m_recent[field];
    // Without the valid flag, a first empty text would match the initial empty bytes and return a
    // null QString.
    if (recent.valid && std::strcmp(bytes, recent.bytes.c_str()) == 0)
        return recent.text;
    const std::string_view key(bytes);
    auto found = m_texts.find(key);
    if (found == m_texts.end()) {
        // QStrings already handed out survive the clearing, being reference-counted.
        if (m_texts.size() >= kLimit)
            m_texts.clear();
        found = m_texts.emplace(std::string(key), decodedText(bytes, m_latin1)).first;
    }
    recent.bytes.assign(key);
    recent.text = found->second;
    recent.valid = true;
    return recent.text;
}

QString ListingTexts::own(const char* bytes) const {
    return decodedText(bytes, m_latin1);
}

quint32 ListingTexts::year(const char* date) {
    // A result of 0 is remembered too.
    if (!m_date.valid || std::strcmp(date, m_date.bytes.c_str()) != 0) {
        m_date.bytes.assign(date);
        m_date.year = device::yearFromDate(date);
        m_date.valid = true;
    }
    return m_date.year;
}
