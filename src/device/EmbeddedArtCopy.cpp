/*
 * Copies a music file into a temporary folder and writes the art into the copy's tag, so the
 * source file stays untouched; a step that fails gives null.
 */
#include "device/EmbeddedArtCopy.h"

#include "platform/Log.h"
#include "tags/ID3Tagger.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

std::unique_ptr<EmbeddedArtCopy> EmbeddedArtCopy::make(const QString& path, const QImage& art) {
    if (art.isNull() || !ID3Tagger::canWriteTags(path) || ID3Tagger::hasEmbeddedArt(path))
        return nullptr;
    // make_unique cannot reach the private constructor.
    std::unique_ptr<EmbeddedArtCopy> copy(new EmbeddedArtCopy);
    if (!copy->m_folder.isValid())
        return nullptr;
    // Under the file's own name, which the player is sent.
    copy->m_path = copy->m_folder.filePath(QFileInfo(path).fileName());
    // On failure the early return destroys `copy`, and the temporary folder goes with it.
    if (!QFile::copy(path, copy->m_path) || !ID3Tagger::embedArt(copy->m_path, art)) {
        Log::write(u"Could not write the art into a copy of %1; it goes without"_s.arg(path));
        return nullptr;
    }
    return copy;
}
