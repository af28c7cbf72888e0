// What a phone's media scanner makes of a track that arrived: its tags read from the file's own tags
// (TagLib), as the phone then shows them, whatever the host said about them.
#pragma once

#include "store/Store.h"

namespace testbed {

// Replaces the track's tags with what its content says; without a title tag the title is the file name
// without its extension.
void scanTags(StoreObject& track);

} // namespace testbed
