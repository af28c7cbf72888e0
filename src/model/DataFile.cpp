/*
 * Builds the record of a local file from its path and keeps both texts non-null, as the setters
 * turn a null string into an empty one.
 */
#include "model/DataFile.h"

#include "model/FilesizeFormatter.h"
#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

std::shared_ptr<DataFile> DataFile::dataFileFromPath(const QString& path) {
    // stat() follows a symbolic link to the file it points to.
    struct stat status {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0) {
        Log::write(u"Cannot read file %1"_s.arg(path));
        return nullptr;
    }
    auto file = std::make_shared<DataFile>();
    file->setFullPath(path);
    file->setFilename(QFileInfo(path).fileName());
    // Works on the stored full path, so it has to come after setFullPath().
    file->fileTypeFromExtension();
    file->setSize(static_cast<quint64>(status.st_size));
    return file;
}

void DataFile::setFilename(const QString& filename) {
    m_filename = filename.isNull() ? u""_s : filename;
}

void DataFile::setFullPath(const QString& fullPath) {
    m_fullPath = fullPath.isNull() ? u""_s : fullPath;
}

QString DataFile::sizeString() const {
    return FilesizeFormatter::filesizeString(m_size);
}

bool DataFile::matchesString(const QString& text) const {
    // An empty search text is contained in every name, so it matches each file.
    return m_filename.contains(text, Qt::CaseInsensitive);
}
