#pragma once

#include "model/Track.h"

#include <QImage>
#include <QString>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// The albums of one batch of track uploads, kept until the batch's end so that each album is written to the
// player once with all of its new tracks instead of once per track. The batch is made on the main thread; the
// worker fills it with each upload and takes it in the album step that follows the uploads on the queue.
class PendingAlbums {
public:
    struct Entry {
        QString name;                               // as the first track of the batch spells it
        std::vector<std::shared_ptr<Track>> tracks; // in the order they were uploaded
        QImage art;                                 // the picture of the last track that had one
    };

    // Keeps the track for the album its tag names, grouped without regard to case as the player's albums
    // are; a track without album text is left out.
    void add(const std::shared_ptr<Track>& track, const QImage& art);
    bool isEmpty() const;
    // Everything kept, in the order the albums were first named; the batch is empty afterwards.
    std::vector<Entry> take();
    // True only for the first upload of the batch that asks: a note about the whole batch is made once.
    bool takeBatchNote();

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    bool m_noted = false;
};
