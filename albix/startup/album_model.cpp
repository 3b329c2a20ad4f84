/*
 * Keeps the album's photo lists and edit steps as plain vectors addressed 1..count() and tells
 * subscribers of each change after it is made. Every mutator checks its indices with contains()
 * and returns silently when they are out of range; at() throws instead. Listener calls come after
 * the vector is updated, so a listener reading the list sees the new state. AlbumModel ties the
 * grid, selected list and edit steps to one borrowed AlbumState.
 */
#include "albix/startup/album_model.h"

#include <stdexcept>
#include <utility>

namespace albix::startup {

const PhotoEntry& PhotoList::at(int i) const {
    if (!contains(i)) throw std::out_of_range("photo list index");
    // Indices are 1-based, so entry i lives at vector slot i - 1.
    return entries_[size_t(i - 1)];
}

void PhotoList::notify(Change change, int first, int second) {
    // A listener may subscribe another; index so that growth does not invalidate the loop.
    for (size_t k = 0; k < listeners_.size(); ++k) listeners_[k](change, first, second);
}

int PhotoList::append(PhotoEntry entry) {
    entries_.push_back(std::move(entry));
    notify(Change::Added, count());
    return count();
}

void PhotoList::remove(int i) {
    if (!contains(i)) return;
    entries_.erase(entries_.begin() + (i - 1));
    notify(Change::Removed, i);
}

// Removing from the end means no entry moves, and each listener gets one Removed per entry, last
// index first.
void PhotoList::clear() {
    while (count() > 0) remove(count());
}

void PhotoList::replace(int i, PhotoEntry entry) {
    if (!contains(i)) return;
    const bool mark = entries_[size_t(i - 1)].marked;
    entries_[size_t(i - 1)] = std::move(entry);
    notify(Change::Edited, i);
    // Edited is always reported; Marked follows only when the new entry's mark differs from the
    // old one.
    if (entries_[size_t(i - 1)].marked != mark) notify(Change::Marked, i);
}

void PhotoList::setMarked(int i, bool marked) {
    if (!contains(i)) return;
    entries_[size_t(i - 1)].marked = marked;
    notify(Change::Marked, i);
}

void PhotoList::swap(int i, int j) {
    if (!contains(i) || !contains(j) || i == j) return;
    std::swap(entries_[size_t(i - 1)], entries_[size_t(j - 1)]);
    notify(Change::Swapped, i, j);
}

// The entry at `from` takes the place of the one at `to`, which is dropped. With from 2 and to 5,
// slot 5 gets old entry 2, then removing slot 2 shifts it up to 4.
void PhotoList::moveInto(int from, int to) {
    if (!contains(from) || !contains(to) || from == to) return;
    std::swap(entries_[size_t(from - 1)], entries_[size_t(to - 1)]);
    notify(Change::Swapped, from, to);
    remove(from);
}

void EditSteps::notify(Change change, int index) {
    for (size_t k = 0; k < listeners_.size(); ++k) listeners_[k](change, index);
}

void EditSteps::add(std::string step) {
    steps_.push_back(std::move(step));
    notify(Change::Added, count());
}

void EditSteps::clear() {
    steps_.clear();
    notify(Change::Cleared, 0);
}

int AlbumModel::appendSelectedFromGrid(int gridIndex) {
    const PhotoEntry& g = grid_.at(gridIndex);
    PhotoEntry e;
    e.photoPath = g.photoPath;
    e.title = g.title;
    e.sizeText = g.sizeText;
    e.infPath = g.photoPath;
    // The thumbnail is not copied, so the new entry starts with an empty image, rotation "0" and
    // unmarked.
    return selected_.append(std::move(e));
}

}  // namespace albix::startup
