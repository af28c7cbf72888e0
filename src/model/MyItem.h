#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Every object the program lists, shows or sends to the player: tracks, data files, folders, playlists,
// albums. File-type codes follow the table in MyItem.cpp: 0 WAV, 1 MP3, 2 WMA, ... 43 any other type.
class MyItem {
public:
    enum FileTypeCode : qint32 {
        FileTypeWAV = 0,
        FileTypeMP3 = 1,
        FileTypeWMA = 2,
        FileTypeOGG = 3,
        FileTypeAA = 4,
        FileTypeMP4 = 5,
        FileTypeUndefinedAudio = 6,
        FileTypeUndefinedVideo = 12,
        FileTypeJPEG = 13,
        FileTypeAAC = 29,
        FileTypeFLAC = 31,
        FileTypeAlbum = 41,
        FileTypePlaylist = 42,
        FileTypeUnknown = 43,
    };

    MyItem() = default;
    virtual ~MyItem() = default;
    MyItem(const MyItem&) = default;
    MyItem& operator=(const MyItem&) = default;

    quint32 itemID() const { return m_itemID; }
    void setItemID(quint32 itemID) { m_itemID = itemID; }
    // The player storage the item is on, on a player with several; 0 when the player has one.
    quint32 storageID() const { return m_storageID; }
    void setStorageID(quint32 storageID) { m_storageID = storageID; }
    qint32 fileType() const { return m_fileType; }
    void setFileType(qint32 fileType) { m_fileType = fileType; }
    // The number of the player connection the record was read on, which the device object checks before it
    // acts on the record; 0 for one that was not read from a player.
    quint64 connection() const { return m_connection; }
    void setConnection(quint64 number) { m_connection = number; }

    // The display text of the current code; null, with a log line, for a code that has none.
    QString fileTypeString() const;
    static QString fileTypeString(qint32 code);
    // The text of a code, or null, without logging.
    static QString textForFileType(qint32 code);
    // The code for the extension of the path's last component (case ignored); 43 when nothing matches.
    static qint32 fileTypeForPath(const QString& path);
    void fileTypeFromExtension(const QString& path);

    // Items without a search rule of their own always pass a search filter.
    virtual bool matchesString(const QString& text) const;
    // The item's identifying text; null for a plain item.
    virtual QString description() const;

private:
    quint32 m_itemID = 0;
    quint32 m_storageID = 0;
    qint32 m_fileType = FileTypeUnknown;
    quint64 m_connection = 0;
};

using ItemList = std::vector<std::shared_ptr<MyItem>>;

namespace ItemListDetail {
void logReplaceNotFound();
}

// The first element whose itemID is id, or null.
template <class List>
typename List::value_type itemWithID(const List& list, quint32 id) {
    for (const auto& item : list) {
        if (item && item->itemID() == id)
            return item;
    }
    return nullptr;
}

// The first element whose description equals text exactly, or null.
template <class List>
typename List::value_type itemWithDescription(const List& list, const QString& text) {
    for (const auto& item : list) {
        if (item && item->description() == text)
            return item;
    }
    return nullptr;
}

// Puts replacement where the first occurrence of old itself stands (identity, not equality).
template <class List>
bool replaceObject(List& list, const typename List::value_type& old, typename List::value_type replacement) {
    for (auto& item : list) {
        if (item == old) {
            item = std::move(replacement);
            return true;
        }
    }
    ItemListDetail::logReplaceNotFound();
    return false;
}
