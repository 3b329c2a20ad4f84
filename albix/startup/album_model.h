#pragma once
// The album as the window and the jobs share it: the photo grid, the selected list, the photo
// editor's edit steps and the album's fields. Plain data with change notification; the panes render the lists from it,
// the grid's thumbnails included.

#include "albix/startup/album_state.h"
#include "platform/imaging/image.h"

#include <functional>
#include <string>
#include <vector>

namespace albix::startup {

// One photo of a list.
struct PhotoEntry {
    std::string photoPath;              // the file shown and read; in the selected list it may be a work copy
    std::string title;                  // the caption under the photo: the file title
    std::string sizeText;               // "<w>x<h>" in pixels
    std::string infPath;                // selected list: the path the photo had when it entered the list
    std::string pendingRotation = "0";  // degrees turned in the list and not yet saved, counter-clockwise positive
    bool marked = false;
    platform::imaging::Image thumbnail{};  // grid: the picture its box shows, fitted to the template box
};

// A photo list, entries 1..count().
class PhotoList {
public:
    enum class Change {
        Added,      // entry `first` appended
        Removed,    // entry `first` removed; the ones after it moved up by one
        Edited,     // the texts of entry `first` changed
        Marked,     // the mark of entry `first` changed
        Swapped,    // entries `first` and `second` exchanged places
        Rewritten,  // the files behind the entries changed: their pictures are to be read again
    };
    using Listener = std::function<void(Change change, int first, int second)>;

    int count() const { return int(entries_.size()); }
    bool contains(int i) const { return i >= 1 && i <= count(); }
    // Throws std::out_of_range outside 1..count().
    const PhotoEntry& at(int i) const;
    std::vector<PhotoEntry> entries() const { return entries_; }

    // Returns the new entry's index.
    int append(PhotoEntry entry);
    void remove(int i);
    void clear();
    void replace(int i, PhotoEntry entry);
    void setMarked(int i, bool marked);
    void swap(int i, int j);
    void moveInto(int from, int to);
    // Reports Rewritten once, after a job has pointed entries at new files (or given up on it).
    void filesRewritten() { notify(Change::Rewritten, 0); }

    // Listeners are called after each change, in the order they were added.
    void subscribe(Listener listener) { listeners_.push_back(std::move(listener)); }

private:
    void notify(Change change, int first, int second = 0);
    std::vector<PhotoEntry> entries_;
    std::vector<Listener> listeners_;
};

// The photo editor's edit steps on the photo it shows, oldest first: what a save replays on the
// full-size photo. The editor's step list shows them.
class EditSteps {
public:
    enum class Change {
        Added,    // step `index` (1-based) appended
        Cleared,  // every step gone
    };
    using Listener = std::function<void(Change change, int index)>;

    int count() const { return int(steps_.size()); }
    bool empty() const { return steps_.empty(); }
    const std::vector<std::string>& steps() const { return steps_; }
    void add(std::string step);
    void clear();

    // Listeners are called after each change, in the order they were added.
    void subscribe(Listener listener) { listeners_.push_back(std::move(listener)); }

private:
    void notify(Change change, int index);
    std::vector<std::string> steps_;
    std::vector<Listener> listeners_;
};

class AlbumModel {
public:
    explicit AlbumModel(AlbumState& album) : album_(album) {}
    AlbumModel(const AlbumModel&) = delete;
    AlbumModel& operator=(const AlbumModel&) = delete;

    AlbumState& album() { return album_; }
    const AlbumState& album() const { return album_; }
    PhotoList& grid() { return grid_; }
    const PhotoList& grid() const { return grid_; }
    PhotoList& selected() { return selected_; }
    const PhotoList& selected() const { return selected_; }
    EditSteps& editSteps() { return editSteps_; }
    const EditSteps& editSteps() const { return editSteps_; }

    // Appends grid photo k to the selected list as a photo enters it: its path, title and size
    // text, entered from that path, no turn pending, unmarked. Returns the new entry's index.
    int appendSelectedFromGrid(int gridIndex);

private:
    AlbumState& album_;
    PhotoList grid_;
    PhotoList selected_;
    EditSteps editSteps_;
};

}  // namespace albix::startup
