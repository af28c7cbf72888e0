/*
 * Reads folders from disk and describes their entries, as nodes that know their parent or as plain
 * name records. The node methods and the static ones meet in listFolder, which reads names as
 * bytes, decodes them for display and sorts them. A node keeps its path text but no listing, so
 * each call for its children reads the disk again. Hidden entries are dropped either while listing
 * or, for nodes, afterwards.
 */
#include "FileSystemBrowserNode.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileSystemBrowserNode::Ptr FileSystemBrowserNode::nodeWithParent(ParentPtr parent,
                                                                 const QString& relativePath) {
    return std::make_shared<FileSystemBrowserNode>(std::move(parent), relativePath);
}

FileSystemBrowserNode::FileSystemBrowserNode(ParentPtr parent, const QString& relativePath)
    : m_relativePath(relativePath), m_parentNode(std::move(parent)) {
    // Without a parent the given path is taken as it stands. Below "/" the separator is not
    // doubled: "/" and "usr" give "/usr", "/usr" and "lib" give "/usr/lib".
    if (!m_parentNode) {
        m_absolutePath = m_relativePath;
    } else {
        const QString& above = m_parentNode->absolutePath();
        m_absolutePath = (above == u"/" ? QString() : above) + u'/' + m_relativePath;
    }
}

// Trailing slashes are skipped, but a lone "/" is kept as its own name. For "/a/b/" end drops from
// 5 to 4, the slash before it is at 2, and mid(3, 1) gives "b". An empty path gives an empty name.
QString FileSystemBrowserNode::lastPathComponent() const {
    qsizetype end = m_relativePath.size();
    while (end > 1 && m_relativePath[end - 1] == u'/')
        --end;
    if (end == 1 && m_relativePath[0] == u'/')
        return QStringLiteral("/");
    const qsizetype slash = m_relativePath.lastIndexOf(u'/', end - 1);
    return m_relativePath.mid(slash + 1, end - slash - 1);
}

std::vector<FileSystemBrowserNode::Ptr> FileSystemBrowserNode::subNodes() const {
    const std::vector<Entry> entries = listFolder(m_absolutePath, true);
    std::vector<Ptr> nodes;
    nodes.reserve(entries.size());
    // The children need a shared parent, and this node may not be held by a shared pointer. They
    // all share one copy, which lives as long as any of them.
    const auto self = std::make_shared<const FileSystemBrowserNode>(*this);
    for (const Entry& entry : entries)
        nodes.push_back(nodeWithParent(self, entry.name));
    return nodes;
}

std::vector<FileSystemBrowserNode::Ptr> FileSystemBrowserNode::visibleSubNodes() const {
    std::vector<Ptr> nodes = subNodes();
    std::erase_if(nodes, [](const Ptr& node) { return !node->isVisible(); });
    return nodes;
}

// Rows count visible entries in sorted order, from a fresh listing. A missing or hidden name gives
// -1.
int FileSystemBrowserNode::rowIndexForNode(const QString& name) const {
    const std::vector<Ptr> nodes = visibleSubNodes();
    for (std::size_t row = 0; row < nodes.size(); ++row) {
        if (nodes[row]->lastPathComponent() == name)
            return static_cast<int>(row);
    }
    return -1;
}

bool FileSystemBrowserNode::isVisible() const {
    return isVisibleName(lastPathComponent());
}

bool FileSystemBrowserNode::isDirectory() const {
    return QFileInfo(m_absolutePath).isDir();
}

bool FileSystemBrowserNode::isReadable() const {
    return isReadablePath(m_absolutePath);
}

bool FileSystemBrowserNode::isVisibleName(const QString& name) {
    return !name.isEmpty() && name[0] != u'.';
}

bool FileSystemBrowserNode::isReadablePath(const QString& path) {
    return isReadablePath(QFile::encodeName(path));
}

// For a folder, read permission means that its names can be listed, not that it can be entered.
bool FileSystemBrowserNode::isReadablePath(const QByteArray& rawPath) {
    return ::access(rawPath.constData(), R_OK) == 0;
}

QIcon FileSystemBrowserNode::iconForPath(const QString& path) {
    static QFileIconProvider provider;
    const QFileInfo info(path);
    QIcon icon = provider.icon(info);
    if (!icon.isNull())
        return icon;
    // Matches by extension alone, so the file's contents are not read for an icon.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (!icon.isNull())
        return icon;
    return provider.icon(QAbstractFileIconProvider::File);
}

QIcon FileSystemBrowserNode::iconForEntry(const QByteArray& rawPath, bool isDirectory) {
    // A path that does not survive decoding cannot be looked up through QFileInfo, so its icon
    // comes from the known type and the name.
    if (isTextPath(rawPath))
        return iconForPath(QFile::decodeName(rawPath));
    static QFileIconProvider provider;
    if (isDirectory)
        return provider.icon(QAbstractFileIconProvider::Folder);
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(displayName(rawPath), QMimeDatabase::MatchExtension);
    const QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    return icon.isNull() ? provider.icon(QAbstractFileIconProvider::File) : icon;
}

// Latin-1 gives every byte a character, so a name with the lone byte E9 shows as "é". Such text
// does not encode back to the same bytes, so the raw name must be kept to reach the file.
QString FileSystemBrowserNode::displayName(const QByteArray& rawName) {
    return QByteArrayView(rawName).isValidUtf8() ? QString::fromUtf8(rawName) : QString::fromLatin1(rawName);
}

bool FileSystemBrowserNode::isTextPath(const QByteArray& rawPath) {
    return QFile::encodeName(QFile::decodeName(rawPath)) == rawPath;
}

std::vector<FileSystemBrowserNode::Entry> FileSystemBrowserNode::listFolder(const QString& path,
                                                                            bool withHidden) {
    return listFolder(QFile::encodeName(path), withHidden);
}

std::vector<FileSystemBrowserNode::Entry> FileSystemBrowserNode::listFolder(const QByteArray& rawPath,
                                                                            bool withHidden) {
    struct Keyed {
        QString key;
        Entry entry;
    };
    std::vector<Keyed> keyed;
    // Read as bytes: Qt's listing leaves out every entry whose name is not valid UTF-8.
    const int folder = ::open(rawPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success the stream owns the descriptor and closedir closes it; only a failed fdopendir
    // leaves it to be closed here. A folder that cannot be opened gives the same empty list as an
    // empty one.
    DIR* listing = folder >= 0 ? ::fdopendir(folder) : nullptr;
    if (!listing) {
        if (folder >= 0)
            ::close(folder);
        return {};
    }
    while (const dirent* found = ::readdir(listing)) {
        const QByteArray rawName(found->d_name);
        if (rawName == "." || rawName == "..")
            continue;
        QString name = displayName(rawName);
        if (!withHidden && !isVisibleName(name))
            continue;
        // Links are followed; a broken one is shown as a file. The listing's own type spares a stat for the
        // others where the file system gives one.
        const bool isLink = found->d_type == DT_LNK || found->d_type == DT_UNKNOWN;
        bool isDirectory = found->d_type == DT_DIR;
        if (isLink) {
            struct stat status {};
            // Resolved relative to the open folder, so this must come before closedir. Flag 0
            // follows the link.
            isDirectory = ::fstatat(folder, found->d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
        }
        // Folded once per entry rather than in every comparison of the sort.
        QString key = name.toCaseFolded();
        keyed.push_back({std::move(key), {std::move(name), rawName, isDirectory, isLink}});
    }
    ::closedir(listing);
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.key != b.key)
            return a.key < b.key;
        // Breaks ties so that the order is fixed: "A" comes before "a". The bytes C3 A9 and the
        // lone byte E9 both show as "é", and only the raw names tell them apart.
        return a.entry.name != b.entry.name ? a.entry.name < b.entry.name : a.entry.rawName < b.entry.rawName;
    });
    std::vector<Entry> entries;
    entries.reserve(keyed.size());
    for (Keyed& k : keyed)
        entries.push_back(std::move(k.entry));
    return entries;
}
