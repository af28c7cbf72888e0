#pragma once

#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A copy of an MP3 file with the art the upload has for it written into its tag, for a player that shows a
// track's art only from inside its file (one without album objects). Made only where the file carries no
// picture of its own; removed with the object.
class EmbeddedArtCopy {
public:
    // Null when the file needs no copy (not MP3, a picture already inside, no art) or none could be made.
    static std::unique_ptr<EmbeddedArtCopy> make(const QString& path, const QImage& art);

    QString path() const { return m_path; }

private:
    EmbeddedArtCopy() = default;

    QTemporaryDir m_folder;
    QString m_path;
};
