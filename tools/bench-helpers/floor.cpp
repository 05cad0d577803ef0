// The I/O floor of the averaging job:
//   floor SOURCE1 SOURCE2 DEST FIRST LAST [--average | --pieces] [--step N]
//         [--durable [--rename] | --syncfs | --flush-at-end]
// Per frame it reads both files whole with read() into buffers kept across
// frames and writes one file of the first one's size; nothing else. With
// --average it also averages the pixel bytes (SSE2) as a plain program would.
// With --pieces it reads the pixel bytes of both files in 512 KiB pieces
// with pread() and averages each piece into the output buffer while it is
// still in the cache, then writes that buffer: the least a streaming
// averager does. --step N does every Nth frame from FIRST on, so that N
// processes can share a range, frames interleaved. --durable makes each
// frame durable as the job does before it counts it: the file's data
// flushed (fdatasync), then the folder (fsync). --rename writes each frame
// to a temporary beside it and renames that over the frame between the two
// flushes: the least a program does whose frames are each durable and never
// half-written. --syncfs flushes nothing per frame and makes the whole run
// durable with one syncfs of the destination's file system at the end: the
// data merely reaching the disk, the limit of any durable saving.
// --flush-at-end does the same with an fdatasync of each frame written and
// one fsync of the folder instead: the same limit without the other dirty
// pages of the file system that a syncfs writes too.
// Its I/O is as lean as the job's: buffers in huge pages (on this kind of
// virtual machine copying through small pages costs up to five times more)
// and the output's blocks reserved before writing, so the ratio to it shows
// all that the job spends beyond moving the bytes. It reads one byte of
// every page it writes out, as any program that made the bytes has: here a
// buffer that only the kernel has touched is at times copied out five times
// slower, which no real averaging program meets.
#include <emmintrin.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string FramePath(const char* dir, int32_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/%08d.bmp", frame);
    return dir + std::string(name);
}

// Memory that keeps its pages across frames, in huge pages where the kernel has them.
class Buffer {
public:
    uint8_t* data() { return data_; }
    size_t size() const { return size_; }
    void resize(size_t size) {
        const size_t huge = size_t(2) << 20, rounded = (size + huge - 1) & ~(huge - 1);
        std::free(data_);
        if (posix_memalign(reinterpret_cast<void**>(&data_), huge, rounded) != 0) std::exit(1);
        madvise(data_, rounded, MADV_HUGEPAGE);
        size_ = size;
    }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

size_t ReadWhole(const std::string& path, Buffer& buffer) {
    int fd = open(path.c_str(), O_RDONLY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    size_t size = size_t(info.st_size);
    if (buffer.size() < size) buffer.resize(size);
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, buffer.data() + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    close(fd);
    return done;
}

bool durable = false, renamed = false;

void WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
    // One name for every frame's temporary: frames are written one at a time.
    const std::string written = renamed ? path.substr(0, path.rfind('/') + 1) + "~floor.tmp" : path;
    int fd = open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    // Blocks reserved up front, as the job does.
    fallocate(fd, 0, 0, static_cast<off_t>(size));
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            std::perror(path.c_str());
            std::exit(1);
        }
        done += size_t(n);
    }
    if (durable && fdatasync(fd) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    close(fd);
    if (renamed && rename(written.c_str(), path.c_str()) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

void FlushFolder(const char* folder) {
    const int fd = open(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0 || fsync(fd) != 0) {
        std::perror(folder);
        std::exit(1);
    }
    close(fd);
}

void TouchEveryPage(const uint8_t* data, size_t size) {
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < size; i += 4096) sink = static_cast<uint8_t>(sink + data[i]);
}

void Average(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t count) {
    const __m128i one = _mm_set1_epi8(1);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        __m128i low = _mm_and_si128(_mm_xor_si128(x, y), one);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(_mm_avg_epu8(x, y), low));
    }
    for (; i < count; ++i) out[i] = uint8_t((a[i] + b[i]) >> 1);
}

constexpr size_t kHeaderBytes = 54;  // the frames' headers stay as source 1 has them
constexpr size_t kPieceBytes = size_t(512) << 10;

int OpenOrExit(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    return fd;
}

size_t ReadAt(int fd, uint8_t* data, size_t count, off_t offset) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd, data + done, count - done, offset + off_t(done));
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

size_t AverageInPieces(const std::string& path1, const std::string& path2, Buffer& out) {
    static uint8_t piece1[kPieceBytes], piece2[kPieceBytes];
    int fd1 = OpenOrExit(path1), fd2 = OpenOrExit(path2);
    struct stat info;
    fstat(fd1, &info);
    const size_t size = size_t(info.st_size);
    if (out.size() < size) out.resize(size);
    ReadAt(fd1, out.data(), kHeaderBytes, 0);
    for (size_t at = kHeaderBytes; at < size; at += kPieceBytes) {
        const size_t count = std::min(kPieceBytes, size - at);
        ReadAt(fd1, piece1, count, off_t(at));
        ReadAt(fd2, piece2, count, off_t(at));
        Average(out.data() + at, piece1, piece2, count);
    }
    close(fd1);
    close(fd2);
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    bool average = false, pieces = false, syncAtEnd = false, flushAtEnd = false, usage = argc < 6;
    int32_t step = 1;
    for (int i = 6; i < argc && !usage; ++i) {
        if (std::strcmp(argv[i], "--average") == 0) average = true;
        else if (std::strcmp(argv[i], "--pieces") == 0) pieces = true;
        else if (std::strcmp(argv[i], "--durable") == 0) durable = true;
        else if (std::strcmp(argv[i], "--rename") == 0) renamed = true;
        else if (std::strcmp(argv[i], "--syncfs") == 0) syncAtEnd = true;
        else if (std::strcmp(argv[i], "--flush-at-end") == 0) flushAtEnd = true;
        else if (std::strcmp(argv[i], "--step") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0) step = std::atoi(argv[++i]);
        else usage = true;
    }
    if (usage || (renamed && !durable) || int(durable) + int(syncAtEnd) + int(flushAtEnd) > 1) {
        std::fprintf(stderr, "usage: floor SOURCE1 SOURCE2 DEST FIRST LAST [--average | --pieces] [--step N]"
                             " [--durable [--rename] | --syncfs | --flush-at-end]\n");
        return 64;
    }
    const int32_t first = std::atoi(argv[4]);
    const int32_t last = std::atoi(argv[5]);
    Buffer one, two;
    for (int32_t frame = first; frame <= last; frame += step) {
        if (pieces) {
            size_t size = AverageInPieces(FramePath(argv[1], frame), FramePath(argv[2], frame), one);
            WriteWhole(FramePath(argv[3], frame), one.data(), size);
            if (durable) FlushFolder(argv[3]);
            continue;
        }
        size_t size = ReadWhole(FramePath(argv[1], frame), one);
        size_t size2 = ReadWhole(FramePath(argv[2], frame), two);
        // The 54-byte headers stay as source 1 has them.
        if (average && size > 54 && size2 >= size) Average(one.data() + 54, one.data() + 54, two.data() + 54, size - 54);
        if (!average) TouchEveryPage(one.data(), size);
        WriteWhole(FramePath(argv[3], frame), one.data(), size);
        if (durable) FlushFolder(argv[3]);
    }
    if (syncAtEnd) {
        const int fd = open(argv[3], O_RDONLY | O_DIRECTORY);
        if (fd < 0 || syncfs(fd) != 0) {
            std::perror(argv[3]);
            return 1;
        }
        close(fd);
    }
    if (flushAtEnd) {
        for (int32_t frame = first; frame <= last; frame += step) {
            const std::string path = FramePath(argv[3], frame);
            const int fd = open(path.c_str(), O_WRONLY);
            if (fd < 0 || fdatasync(fd) != 0) {
                std::perror(path.c_str());
                return 1;
            }
            close(fd);
        }
        FlushFolder(argv[3]);
    }
    return 0;
}
