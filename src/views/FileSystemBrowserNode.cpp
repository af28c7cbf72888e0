#include "FileSystemBrowserNode.h"

#include <QDirIterator>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>
#include <unistd.h>

FileSystemBrowserNode::Ptr FileSystemBrowserNode::nodeWithParent(ParentPtr parent,
                                                                 const QString& relativePath) {
    return std::make_shared<FileSystemBrowserNode>(std::move(parent), relativePath);
}

FileSystemBrowserNode::FileSystemBrowserNode(ParentPtr parent, const QString& relativePath)
    : m_relativePath(relativePath), m_parentNode(std::move(parent)) {
    if (!m_parentNode) {
        m_absolutePath = m_relativePath;
    } else {
        const QString& above = m_parentNode->absolutePath();
        m_absolutePath = (above == u"/" ? QString() : above) + u'/' + m_relativePath;
    }
}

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
    return ::access(QFile::encodeName(path).constData(), R_OK) == 0;
}

QIcon FileSystemBrowserNode::iconForPath(const QString& path) {
    static QFileIconProvider provider;
    const QFileInfo info(path);
    QIcon icon = provider.icon(info);
    if (!icon.isNull())
        return icon;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (!icon.isNull())
        return icon;
    return provider.icon(QAbstractFileIconProvider::File);
}

std::vector<FileSystemBrowserNode::Entry> FileSystemBrowserNode::listFolder(const QString& path,
                                                                            bool withHidden) {
    struct Keyed {
        QString key;
        Entry entry;
    };
    std::vector<Keyed> keyed;
    // System is needed for broken links, which are shown as files.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        QString name = info.fileName();
        if (!withHidden && !isVisibleName(name))
            continue;
        // Folded once per entry rather than in every comparison of the sort.
        QString key = name.toCaseFolded();
        keyed.push_back({std::move(key), {std::move(name), info.isDir()}});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.key != b.key ? a.key < b.key : a.entry.name < b.entry.name;
    });
    std::vector<Entry> entries;
    entries.reserve(keyed.size());
    for (Keyed& k : keyed)
        entries.push_back(std::move(k.entry));
    return entries;
}
