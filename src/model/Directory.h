#pragma once

#include "model/MyItem.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>

// A folder of the player's data-file tree. Its entries, files and folders mixed, stay sorted by name without
// regard to case when they are added through insertItem, addItem or addNewDirectory; a new entry goes before
// those of equal name. Entries are never renamed in place, so a folder that is in order stays in order.
// Directories are made with std::make_shared: the operations that answer "this directory" hand out a shared
// reference to it.
class Directory : public MyItem, public std::enable_shared_from_this<Directory> {
public:
    Directory();
    explicit Directory(const QString& name);
    // The entries in the given order, unsorted.
    Directory(const QString& name, const ItemList& contents);

    static std::shared_ptr<Directory> initWithName(const QString& name);
    static std::shared_ptr<Directory> initWithName(const QString& name, const ItemList& contents);

    QString name() const { return m_name; }
    void setName(const QString& name);
    QString description() const override { return m_name; }

    std::size_t itemCount() const { return m_contents.size(); }
    std::shared_ptr<MyItem> itemAtIndex(std::size_t index) const;
    const ItemList& contents() const { return m_contents; }
    ItemList::const_iterator begin() const { return m_contents.begin(); }
    ItemList::const_iterator end() const { return m_contents.end(); }

    std::shared_ptr<MyItem> itemWithDescription(const QString& text) const;
    bool containsItemWithName(const QString& text) const { return itemWithDescription(text) != nullptr; }
    // The item at the end of the path, this directory for an empty path, or null.
    std::shared_ptr<MyItem> itemWithPath(const QStringList& pathArray);
    // Makes the folder chain of the path where it is missing and answers its last folder.
    std::shared_ptr<Directory> addNewDirectory(const QStringList& pathArray);
    std::shared_ptr<Directory> addItem(std::shared_ptr<MyItem> item);
    std::shared_ptr<Directory> addItem(std::shared_ptr<MyItem> item, const QStringList& pathArray);
    void insertItem(std::shared_ptr<MyItem> item);
    // For building a folder from a listing: the item goes to the end, out of order, until placeAppendedItems.
    void appendItem(std::shared_ptr<MyItem> item);
    // Puts what was appended to this folder and to every folder below where insertItem, called for each item
    // in the order they were appended, would have put it; in one sort, where insertItem costs a search each.
    void placeAppendedItems();
    void removeItem(const std::shared_ptr<MyItem>& item);
    // Every folder from this one down, by identifier; of two folders with one identifier the later one wins.
    std::map<quint32, std::shared_ptr<Directory>> flatten();
    std::shared_ptr<Directory> copy() { return self(); }

    // Only an item that is exactly a Directory counts as a folder.
    static std::shared_ptr<Directory> asFolder(const std::shared_ptr<MyItem>& item);
    static QStringList arrayWithFirstObjectRemoved(const QStringList& list);
    // Drops one empty component at each end: "\Music\Rock\" split at backslashes becomes Music, Rock.
    static QStringList normalizePathArray(const QStringList& list);
    // The player's text form of a folder path: Music, Rock gives "\Music\Rock\", the empty list "\".
    static QString stringFromPathArray(const QStringList& list);

private:
    std::shared_ptr<Directory> self();
    void flattenInto(std::map<quint32, std::shared_ptr<Directory>>& map);
    void placeOwnAppendedItems();

    ItemList m_contents;
    QString m_name;
    // m_contents before this count are placed, the rest appended.
    std::size_t m_placedCount = 0;
    // Whether the placed entries are sorted; only a folder made with its entries given may not be.
    bool m_inOrder = true;
};
