#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

// One entry of the local file system, named by its parent and its own name. Nodes are made for each question
// and thrown away: nothing about the disk is kept, so every answer reflects the disk at that moment.
class FileSystemBrowserNode {
public:
    using Ptr = std::shared_ptr<FileSystemBrowserNode>;
    // The parent is shared rather than borrowed so that a node handed out never outlives the chain it names.
    using ParentPtr = std::shared_ptr<const FileSystemBrowserNode>;

    // A node for relativePath below parent; without parent relativePath is a whole absolute path.
    static Ptr nodeWithParent(ParentPtr parent, const QString& relativePath);
    FileSystemBrowserNode(ParentPtr parent, const QString& relativePath);

    const QString& relativePath() const { return m_relativePath; }
    const ParentPtr& parentNode() const { return m_parentNode; }

    const QString& absolutePath() const { return m_absolutePath; }
    QString lastPathComponent() const;
    // Every entry of the folder, case-insensitively sorted; empty when the folder cannot be listed.
    std::vector<Ptr> subNodes() const;
    std::vector<Ptr> visibleSubNodes() const;
    // The row among the visible sub-nodes of the first one named exactly name, -1 when there is none.
    int rowIndexForNode(const QString& name) const;
    bool isVisible() const;
    // Follows symbolic links: a link to a folder is a folder, a broken link is not.
    bool isDirectory() const;
    bool isReadable() const;

    // Shared with the browser's own listing, which asks the same questions entry by entry.
    static bool isVisibleName(const QString& name);
    static bool isReadablePath(const QString& path);
    static bool isReadablePath(const QByteArray& rawPath);
    static QIcon iconForPath(const QString& path);
    // For an entry known by its bytes, whose text may not name it.
    static QIcon iconForEntry(const QByteArray& rawPath, bool isDirectory);

    // A name as the file system holds it, shown: as UTF-8 when it is, else one character per byte (the
    // Latin-1 that older disks mostly hold). Qt's own file names drop such entries or lose their bytes.
    static QString displayName(const QByteArray& rawName);
    // Whether Qt's text form of the path opens the same entry.
    static bool isTextPath(const QByteArray& rawPath);

    struct Entry {
        QString name;
        QByteArray rawName;
        bool isDirectory = false;
        // A link, or an entry whose type the listing did not give.
        bool mayBeLink = false;
    };
    // One level of the folder at path, sorted without regard to case (names equal but for case in plain
    // order), with each entry's folder-ness (links followed) taken from the same listing. Hidden entries are
    // left out unless withHidden. Every entry is listed, whatever bytes its name holds.
    static std::vector<Entry> listFolder(const QByteArray& rawPath, bool withHidden);
    static std::vector<Entry> listFolder(const QString& path, bool withHidden);

private:
    QString m_relativePath;
    ParentPtr m_parentNode;
    QString m_absolutePath;
};
