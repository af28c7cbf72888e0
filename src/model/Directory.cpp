/*
 * Keeps a folder tree in which each folder owns its entries through shared pointers. Path
 * operations walk down one name at a time, looking an entry up by its exact description and
 * passing it through asFolder() before going deeper. The adding methods all end in insertItem(),
 * which keeps the order. Names are stored as non-null strings.
 */
#include "model/Directory.h"

#include <typeinfo>

using namespace Qt::StringLiterals;

Directory::Directory() : m_name(u""_s) {}

Directory::Directory(const QString& name) : m_name(name.isNull() ? u""_s : name) {}

// insertItem() stops at the first entry that does not sort before the new one, so contents given
// here unsorted stay unsorted around later additions.
Directory::Directory(const QString& name, const ItemList& contents)
    : m_contents(contents), m_name(name.isNull() ? u""_s : name) {}

std::shared_ptr<Directory> Directory::initWithName(const QString& name) {
    return std::make_shared<Directory>(name);
}

std::shared_ptr<Directory> Directory::initWithName(const QString& name, const ItemList& contents) {
    return std::make_shared<Directory>(name, contents);
}

void Directory::setName(const QString& name) {
    m_name = name.isNull() ? u""_s : name;
}

// Null when no shared pointer owns this directory, for instance one made on the stack.
std::shared_ptr<Directory> Directory::self() {
    return weak_from_this().lock();
}

std::shared_ptr<MyItem> Directory::itemAtIndex(std::size_t index) const {
    return index < m_contents.size() ? m_contents[index] : nullptr;
}

std::shared_ptr<Directory> Directory::asFolder(const std::shared_ptr<MyItem>& item) {
    if (!item)
        return nullptr;
    const MyItem& entry = *item;
    // The exact type is compared, so an object of a class derived from Directory is not a folder
    // either; a match makes the static cast below valid.
    if (typeid(entry) != typeid(Directory))
        return nullptr;
    return std::static_pointer_cast<Directory>(item);
}

std::shared_ptr<MyItem> Directory::itemWithDescription(const QString& text) const {
    return ::itemWithDescription(m_contents, text);
}

std::shared_ptr<MyItem> Directory::itemWithPath(const QStringList& pathArray) {
    Directory* folder = this;
    // Owns the folder that the raw pointer refers to during the walk, and is the answer for an
    // empty path.
    std::shared_ptr<Directory> held = self();
    for (qsizetype i = 0; i < pathArray.size(); ++i) {
        std::shared_ptr<MyItem> entry = folder->itemWithDescription(pathArray[i]);
        // The last component may name a file or a folder; the ones before it must be folders, or
        // the answer is null.
        if (i + 1 == pathArray.size())
            return entry;
        held = asFolder(entry);
        if (!held)
            return nullptr;
        folder = held.get();
    }
    return held;
}

std::shared_ptr<Directory> Directory::addNewDirectory(const QStringList& pathArray) {
    std::shared_ptr<Directory> folder = self();
    Directory* current = this;
    for (const QString& name : pathArray) {
        std::shared_ptr<Directory> next = asFolder(current->itemWithDescription(name));
        if (!next) {
            // A file of the same name gets a folder of that name beside it.
            next = std::make_shared<Directory>(name);
            // insertItem() places the new folder ahead of an entry with an equal name, so the next
            // lookup finds the folder and not the file.
            current->insertItem(next);
        }
        folder = next;
        current = next.get();
    }
    return folder;
}

std::shared_ptr<Directory> Directory::addItem(std::shared_ptr<MyItem> item) {
    insertItem(std::move(item));
    return self();
}

std::shared_ptr<Directory> Directory::addItem(std::shared_ptr<MyItem> item, const QStringList& pathArray) {
    std::shared_ptr<Directory> folder = addNewDirectory(pathArray);
    // The folder is null only for an empty path on a directory that no shared pointer owns; the
    // item then still goes into this one.
    Directory* target = folder ? folder.get() : this;
    target->insertItem(std::move(item));
    return folder;
}

void Directory::insertItem(std::shared_ptr<MyItem> item) {
    if (!item)
        return;
    const QString key = item->description();
    std::size_t position = 0;
    // Stops at the first entry that is not smaller, so equal names end up newest first: "b" added
    // to A, B, C lands at position 1, before B.
    while (position < m_contents.size() &&
           m_contents[position]->description().compare(key, Qt::CaseInsensitive) < 0)
        ++position;
    m_contents.insert(m_contents.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
}

void Directory::removeItem(const std::shared_ptr<MyItem>& item) {
    // Compares pointers, not names, and looks only at this folder's own entries, not in its
    // subfolders.
    std::erase(m_contents, item);
}

std::map<quint32, std::shared_ptr<Directory>> Directory::flatten() {
    std::map<quint32, std::shared_ptr<Directory>> map;
    flattenInto(map);
    return map;
}

void Directory::flattenInto(std::map<quint32, std::shared_ptr<Directory>>& map) {
    // The folder is entered before its subfolders, so a subfolder with the same identifier
    // replaces it.
    map[itemID()] = self();
    for (const std::shared_ptr<MyItem>& entry : m_contents) {
        if (std::shared_ptr<Directory> folder = asFolder(entry))
            folder->flattenInto(map);
    }
}

QStringList Directory::arrayWithFirstObjectRemoved(const QStringList& list) {
    return list.isEmpty() ? QStringList() : list.mid(1);
}

QStringList Directory::normalizePathArray(const QStringList& list) {
    if (list.isEmpty())
        return list;
    QStringList copy = list;
    if (copy.last().isEmpty())
        copy.removeLast();
    // The list can have become empty above: a single empty component is removed as the last one,
    // and first() must not be called on an empty list.
    if (!copy.isEmpty() && copy.first().isEmpty())
        copy.removeFirst();
    return copy;
}

QString Directory::stringFromPathArray(const QStringList& list) {
    QString text;
    for (const QString& component : list) {
        if (!component.isEmpty())
            text += u'\\' + component;
    }
    text += u'\\';
    return text;
}
