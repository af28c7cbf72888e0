#include "model/DataFile.h"

#include "model/FilesizeFormatter.h"
#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

std::shared_ptr<DataFile> DataFile::dataFileFromPath(const QString& path) {
    std::error_code error;
    const std::filesystem::path fsPath(QFile::encodeName(path).toStdString());
    // status() and file_size() follow symbolic links to their targets.
    const std::filesystem::file_status status = std::filesystem::status(fsPath, error);
    std::uintmax_t size = 0;
    if (!error && std::filesystem::is_regular_file(status))
        size = std::filesystem::file_size(fsPath, error);
    if (error || !std::filesystem::exists(status)) {
        Log::write(u"Cannot read file %1"_s.arg(path));
        return nullptr;
    }
    auto file = std::make_shared<DataFile>();
    file->setFullPath(path);
    file->setFilename(QFileInfo(path).fileName());
    file->fileTypeFromExtension();
    file->setSize(size);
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
    return m_filename.contains(text, Qt::CaseInsensitive);
}
