#pragma once

#include "model/MyItem.h"

#include <QString>

#include <memory>

// An ordinary file: a leaf of the player's folder tree, or a local file about to be uploaded.
class DataFile : public MyItem {
public:
    // A record of the local file at path, its size taken through symbolic links; null, with a log line, when
    // the file's attributes cannot be read.
    static std::shared_ptr<DataFile> dataFileFromPath(const QString& path);

    quint64 size() const { return m_size; }
    void setSize(quint64 size) { m_size = size; }
    QString filename() const { return m_filename; }
    void setFilename(const QString& filename);
    QString fullPath() const { return m_fullPath; }
    void setFullPath(const QString& fullPath);

    QString sizeString() const;
    bool matchesString(const QString& text) const override;
    void fileTypeFromExtension() { MyItem::fileTypeFromExtension(m_fullPath); }
    using MyItem::fileTypeFromExtension;
    QString description() const override { return m_filename; }

private:
    quint64 m_size = 0;
    QString m_filename;
    QString m_fullPath;
};
