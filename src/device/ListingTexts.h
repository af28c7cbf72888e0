#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

// What one listing converts once and shares between its records. Artist, album and genre repeat across a
// player's tracks: their texts are decoded once and shared, which keeps a large cached list small. Tracks of
// one album come one after another, so each field first tries the text of the previous track.
class ListingTexts {
public:
    explicit ListingTexts(bool latin1) : m_latin1(latin1) {}

    enum Field { Artist, Album, Genre, FieldCount };

    QString shared(Field field, const char* bytes);
    QString own(const char* bytes) const;
    // The year of a date text; the tracks of an album share theirs.
    quint32 year(const char* date);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    struct Recent {
        std::string bytes;
        QString text;
        bool valid = false;
    };
    struct RecentDate {
        std::string bytes;
        quint32 year = 0;
        bool valid = false;
    };
    static constexpr std::size_t kLimit = 8192;
    const bool m_latin1;
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_texts;
    std::array<Recent, FieldCount> m_recent;
    RecentDate m_date;
};
