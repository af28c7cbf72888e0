/*
 * Keeps a folder's entries in name order and finds or makes folders along a path. The list has two
 * parts: the first m_placedCount entries are placed, and what follows was appended and waits.
 * insertItem places the waiting entries before it looks for a position, while placeAppendedItems
 * does so for the whole tree. Whether the placed part is sorted decides between a binary search or
 * merge and a plain walk from the front.
 */
#include "model/Directory.h"

#include <algorithm>
#include <typeinfo>

using namespace Qt::StringLiterals;

namespace {

bool sortsBefore(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

} // namespace

Directory::Directory() : m_name(u""_s) {}

Directory::Directory(const QString& name) : m_name(name.isNull() ? u""_s : name) {}

// All given entries count as placed, whatever their order. The names a, B, c count as sorted
// because case is ignored; b, a do not, and then m_inOrder stays false. A null entry compares as
// an empty name.
Directory::Directory(const QString& name, const ItemList& contents)
    : m_contents(contents)
    , m_name(name.isNull() ? u""_s : name)
    , m_placedCount(contents.size())
    , m_inOrder(std::ranges::is_sorted(
          contents, sortsBefore, [](const auto& item) { return item ? item->description() : QString(); })) {}

std::shared_ptr<Directory> Directory::initWithName(const QString& name) {
    return std::make_shared<Directory>(name);
}

std::shared_ptr<Directory> Directory::initWithName(const QString& name, const ItemList& contents) {
    return std::make_shared<Directory>(name, contents);
}

void Directory::setName(const QString& name) {
    m_name = name.isNull() ? u""_s : name;
}

// Answers null, where shared_from_this would throw, when no shared pointer owns this directory.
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
    if (typeid(entry) != typeid(Directory))
        return nullptr;
    return std::static_pointer_cast<Directory>(item);
}

std::shared_ptr<MyItem> Directory::itemWithDescription(const QString& text) const {
    return ::itemWithDescription(m_contents, text);
}

std::shared_ptr<MyItem> Directory::itemWithPath(const QStringList& pathArray) {
    Directory* folder = this;
    // Holds the folder that the raw pointer walks, so that it lives until the next step has
    // replaced it.
    std::shared_ptr<Directory> held = self();
    for (qsizetype i = 0; i < pathArray.size(); ++i) {
        std::shared_ptr<MyItem> entry = folder->itemWithDescription(pathArray[i]);
        // Only the last component may name a file; an earlier one that is missing or no folder
        // ends the search with null.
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
            // The new folder is empty, so the rest of the path is made below it, one level at each
            // turn.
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
    // With an empty path and no shared owner there is no folder to answer, yet the item still goes
    // into this directory.
    Directory* target = folder ? folder.get() : this;
    target->insertItem(std::move(item));
    return folder;
}

void Directory::insertItem(std::shared_ptr<MyItem> item) {
    if (!item)
        return;
    // The search needs one sorted range, and the count set at the end declares the whole list
    // placed, so nothing may still be waiting.
    placeOwnAppendedItems();
    const QString key = item->description();
    auto position = m_contents.begin();
    if (m_inOrder) {
        // Finds the first entry that does not sort before the key: b goes into a, B, c at index 1,
        // ahead of B.
        position = std::partition_point(m_contents.begin(), m_contents.end(), [&](const auto& entry) {
            return sortsBefore(entry->description(), key);
        });
    } else {
        // Out of order, only the walk from the front gives the place it always gave.
        while (position != m_contents.end() && sortsBefore((*position)->description(), key))
            ++position;
    }
    m_contents.insert(position, std::move(item));
    m_placedCount = m_contents.size();
}

void Directory::appendItem(std::shared_ptr<MyItem> item) {
    // Nulls are kept out because placing asks each appended item for its name.
    if (item)
        m_contents.push_back(std::move(item));
}

void Directory::placeAppendedItems() {
    // A list of pending folders replaces recursion, so deep trees do not use up the call stack.
    // The raw pointers stay valid because each parent, already placed, keeps holding its folders.
    std::vector<Directory*> pending{this};
    while (!pending.empty()) {
        Directory* folder = pending.back();
        pending.pop_back();
        folder->placeOwnAppendedItems();
        for (const std::shared_ptr<MyItem>& entry : folder->m_contents) {
            if (std::shared_ptr<Directory> below = asFolder(entry))
                pending.push_back(below.get());
        }
    }
}

void Directory::placeOwnAppendedItems() {
    if (m_placedCount == m_contents.size())
        return;
    if (!m_inOrder) {
        ItemList appended(m_contents.begin() + static_cast<std::ptrdiff_t>(m_placedCount), m_contents.end());
        // Cut back first, so that insertItem finds nothing waiting and does not come back into
        // this branch.
        m_contents.resize(m_placedCount);
        for (std::shared_ptr<MyItem>& item : appended)
            insertItem(std::move(item));
        return;
    }
    struct Keyed {
        QString key;
        std::shared_ptr<MyItem> item;
    };
    // Newest first, so that a stable sort leaves entries of equal name as insertItem leaves them.
    std::vector<Keyed> appended;
    appended.reserve(m_contents.size() - m_placedCount);
    // The test comes before the decrement takes effect in the body: with 5 entries and 3 placed it
    // visits 4, then 3, and with none placed it ends after index 0.
    for (std::size_t i = m_contents.size(); i-- > m_placedCount;) {
        // Read before the item is moved away, and kept so that sorting need not ask for it again.
        QString key = m_contents[i]->description();
        appended.push_back({std::move(key), std::move(m_contents[i])});
    }
    std::ranges::stable_sort(appended, sortsBefore, &Keyed::key);
    // A new entry goes before placed ones of equal name.
    ItemList merged;
    merged.reserve(m_contents.size());
    std::size_t placed = 0;
    // Merges two sorted runs. With a, c placed and C, b appended, the sorted run is b, C and the
    // result a, b, C, c.
    for (Keyed& entry : appended) {
        while (placed < m_placedCount && sortsBefore(m_contents[placed]->description(), entry.key))
            merged.push_back(std::move(m_contents[placed++]));
        merged.push_back(std::move(entry.item));
    }
    for (; placed < m_placedCount; ++placed)
        merged.push_back(std::move(m_contents[placed]));
    m_contents = std::move(merged);
    m_placedCount = m_contents.size();
}

void Directory::removeItem(const std::shared_ptr<MyItem>& item) {
    const auto placedEnd = m_contents.begin() + static_cast<std::ptrdiff_t>(m_placedCount);
    // Only copies in the placed part lower the count, which must be taken before erasing shifts
    // them. Items match by pointer, so another entry of the same name stays.
    m_placedCount -= static_cast<std::size_t>(std::count(m_contents.begin(), placedEnd, item));
    std::erase(m_contents, item);
}

std::map<quint32, std::shared_ptr<Directory>> Directory::flatten() {
    std::map<quint32, std::shared_ptr<Directory>> map;
    flattenInto(map);
    return map;
}

void Directory::flattenInto(std::map<quint32, std::shared_ptr<Directory>>& map) {
    // Entered before the folders below it, and assignment overwrites, so a subfolder with the same
    // identifier takes this one's place.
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
    // A list of one empty component is already empty here, hence the second check. Empty
    // components in the middle stay.
    if (!copy.isEmpty() && copy.first().isEmpty())
        copy.removeFirst();
    return copy;
}

QString Directory::stringFromPathArray(const QStringList& list) {
    QString text;
    for (const QString& component : list) {
        // Empty components are skipped, so they cannot double a backslash.
        if (!component.isEmpty())
            text += u'\\' + component;
    }
    text += u'\\';
    return text;
}
