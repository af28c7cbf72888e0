#pragma once

#include <memory>

class Track;

// A track chosen in a view and the copy of it that carries the tags the drawer's fields give it: what a
// write sends for that track, by the chosen track's id.
struct TagEdit {
    std::shared_ptr<Track> track;
    std::shared_ptr<Track> edited;
};
