/*
 * Gives movie walks positioned access to a file: MovieFile opens a regular file, or for a
 * compressed movie its decompressed image copied into an anonymous memory file, and serves bounded
 * reads, in-place writes and chunked copies. FileTagReader reads only each tag's header through it
 * and then jumps past the body. The reader holds a reference to the MovieFile, so the file must
 * stay open for the reader's whole life. Once an error is recorded, or an End tag or the end of
 * the data is reached, next keeps returning false.
 */
#include "platform/swf/format/file_tag_reader.h"

#include "platform/system/file_util.h"
#include "platform/system/input_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::swf::format {

MovieFile::~MovieFile() { close(); }

bool MovieFile::open(const std::string& path, bool writable, std::string* error) {
    close();
    // A movie to read is outside input: a pipe or device under its name is refused at once.
    int fd = writable ? ::open(path.c_str(), O_RDWR | O_CLOEXEC) : platform::system::openInputFile(path.c_str(), error);
    if (fd < 0) {
        if (writable && error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error) *error = path + " is not a regular file";
        return false;
    }
    fd_ = fd;
    size_ = uint64_t(st.st_size);
    return true;
}

bool MovieFile::openImage(const std::string& path, size_t maxImageBytes, std::string* error) {
    if (!open(path, false, error)) return false;
    uint8_t sig = 0;
    // A file whose first byte cannot be read, or that starts with 'F', stays open as it stands;
    // any other signature goes on to decompression.
    if (!readAt(0, &sig, 1) || sig == 'F') return true;
    // An incompressible body comes out a little larger than it went in.
    const uint64_t maxFile = uint64_t(maxImageBytes) + uint64_t(maxImageBytes) / 64 + 4096;
    if (size_ > maxFile) {
        close();
        if (error) *error = path + " is too large for a compressed movie";
        return false;
    }
    std::vector<uint8_t> file(size_t(size_), 0);
    if (!readAt(0, file.data(), file.size())) {
        close();
        if (error) *error = "cannot read " + path;
        return false;
    }
    // The file's descriptor is closed before inflating, so on any failure from here on the
    // MovieFile is left closed.
    close();
    auto image = inflateMovie(file, maxImageBytes, error);
    if (!image) return false;
    // Drops the compressed bytes before the image is copied out, so only the image and its
    // memory-file copy are held at once.
    file = {};
    const int fd = ::memfd_create("movie-image", MFD_CLOEXEC);
    if (fd < 0) {
        if (error) *error = std::string("no memory for the movie image: ") + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < image->size()) {
        const ssize_t n = ::write(fd, image->data() + done, image->size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin without progress;
        // EINTR alone is retried.
        if (n <= 0) {
            if (error) *error = std::string("no memory for the movie image: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        done += size_t(n);
    }
    fd_ = fd;
    // From here every size and offset refers to the decompressed image, not the file on disk.
    size_ = image->size();
    return true;
}

void MovieFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

size_t MovieFile::readSomeAt(uint64_t offset, void* out, size_t n) const {
    if (fd_ < 0 || offset >= size_) return 0;
    return platform::system::readSomeAt(fd_, offset, out, n);
}

bool MovieFile::readAt(uint64_t offset, void* out, size_t n) const {
    // Written as n > size_ - offset so that offset + n cannot overflow.
    if (offset > size_ || n > size_ - offset) return false;
    return readSomeAt(offset, out, n) == n;
}

bool MovieFile::writeAt(uint64_t offset, const void* data, size_t n) {
    if (fd_ < 0 || offset > size_ || n > size_ - offset) return false;
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pwrite(fd_, p + done, n - done, off_t(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += size_t(r);
    }
    // Each write is flushed; a failed flush makes the call return false even though the bytes were
    // written.
    return ::fdatasync(fd_) == 0;
}

bool MovieFile::copyRange(uint64_t offset, uint64_t length, const std::function<bool(std::span<const uint8_t>)>& sink,
                          size_t chunk) const {
    if (offset > size_ || length > size_ - offset) return false;
    if (chunk == 0) chunk = 64 * 1024;
    // The buffer is only as large as the range needs, so a zero-length range allocates nothing and
    // returns true.
    std::vector<uint8_t> buf(size_t(std::min<uint64_t>(chunk, length)));
    while (length > 0) {
        size_t n = size_t(std::min<uint64_t>(buf.size(), length));
        if (!readAt(offset, buf.data(), n)) return false;
        if (!sink(std::span<const uint8_t>(buf.data(), n))) return false;
        offset += n;
        length -= n;
    }
    return true;
}

bool FileTagReader::next(Tag& out) {
    if (done_ || !error_.empty()) return false;
    uint64_t size = file_.size();
    if (pos_ >= size) {
        done_ = true;
        return false;
    }
    uint8_t head[6] = {};
    // Six bytes cover the longest header; near the end fewer are read, and decodeTagHeader decides
    // whether they are enough.
    size_t got = file_.readSomeAt(pos_, head, sizeof head);
    auto t = decodeTagHeader(std::span<const uint8_t>(head, got), size_t(pos_));
    if (!t) {
        error_ = got < 2 ? "tag header cut off" : "long tag header cut off";
        return false;
    }
    // On this error pos_ stays on the tag's header, and every later call returns false.
    if (t->length > size - t->bodyOffset) {
        error_ = "tag runs past the end of the data";
        return false;
    }
    out = *t;
    // The body is never read here; the walk moves on to where the tag ends.
    pos_ = t->end();
    if (t->code == tag::End) done_ = true;
    return true;
}

}  // namespace platform::swf::format
