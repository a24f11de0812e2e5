/*
 * Finds MP4 sample-size entries that the chunk layout proves wrong and serves the file to
 * libavformat with those entries overwritten. FindSampleSizeRepairs scans the top-level boxes for
 * the first movie box and every media box, reads the movie box whole, and pulls each track's
 * sample sizes, sample-to-chunk runs and chunk offsets from it. It then measures each chunk
 * against the next chunk start or the end of its media box. RepairedInput takes the resulting list
 * and, through custom I/O, patches those four-byte entries in every read, so the demuxer builds a
 * corrected index. Open must come before OpenDemuxer.
 */
#include "mp4_index_repair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

namespace kestrel::disk {
namespace {

// The largest sample size libavformat's MP4 demuxer accepts in an index.
constexpr uint64_t kDemuxerSizeLimit = 0x3FFFFFFF;
// The movie box is read whole; a larger one is not repaired.
constexpr uint64_t kMaxMovieBytes = 64u << 20;
// Top-level boxes looked at before a file is taken for something else.
constexpr int kMaxTopLevelBoxes = 4096;

// pread may return fewer bytes than asked, so it loops. An interrupted call is retried, while end
// of file (0) or any other error gives false. A true result therefore means all size bytes were
// filled.
bool ReadAt(int fd, uint64_t offset, void* buffer, size_t size) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t n = pread(fd, out, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        offset += uint64_t(n);
        size -= size_t(n);
    }
    return true;
}

// Every MP4 box field is stored big-endian.
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint64_t U64(const uint8_t* p) { return uint64_t(U32(p)) << 32 | U32(p + 4); }

// A box type is four printable ASCII bytes. Anything else ends a box list, which also makes a file
// that is not MP4 stop at its first header.
bool IsBoxType(const uint8_t* type) {
    return std::all_of(type, type + 4, [](uint8_t c) { return c >= 0x20 && c < 0x7f; });
}

struct Box {
    std::string type;
    uint64_t begin = 0;  // of the payload, in the buffer
    uint64_t end = 0;    // of the box, in the buffer
};

// The boxes directly inside [begin, end) of a buffer; stops at the first malformed one.
std::vector<Box> Children(const std::vector<uint8_t>& data, uint64_t begin, uint64_t end) {
    std::vector<Box> boxes;
    // A size of 1 means a 64-bit size follows the type, giving a 16-byte header. A size of 0 means
    // the box runs to the end of the enclosing range.
    while (begin + 8 <= end) {
        uint64_t size = U32(&data[begin]);
        uint64_t header = 8;
        if (size == 1) {
            if (begin + 16 > end) break;
            size = U64(&data[begin + 8]);
            header = 16;
        } else if (size == 0) {
            size = end - begin;
        }
        // A size below its own header would stall or step backwards, and one past end would read
        // outside the buffer; either ends the list. For example, with end 20 and a box of size 8
        // at 0, the next box is looked for at 8.
        if (size < header || size > end - begin || !IsBoxType(&data[begin + 4])) break;
        boxes.push_back(Box{std::string(reinterpret_cast<const char*>(&data[begin + 4]), 4), begin + header,
                            begin + size});
        begin += size;
    }
    return boxes;
}

// A copy: the list is often a temporary.
std::optional<Box> Find(const std::vector<Box>& boxes, const char* type) {
    // Only the first box of that type counts.
    for (const Box& box : boxes)
        if (box.type == type) return box;
    return std::nullopt;
}

// sizes[i] and sizeOffsets[i] both describe sample i. The offsets are file positions, because
// movieOffset is added to each buffer position.
struct Track {
    std::vector<uint32_t> sizes;
    std::vector<uint64_t> sizeOffsets;                           // in the file
    std::vector<std::pair<uint32_t, uint32_t>> samplesPerChunk;  // (first chunk from 1, samples)
    std::vector<uint64_t> chunkOffsets;
};

// The sample table of one track, from the movie box read at movieOffset of the file.
std::optional<Track> ReadTrack(const std::vector<uint8_t>& movie, uint64_t movieOffset, const Box& trak) {
    // Follows trak, mdia, minf, stbl; a missing level anywhere gives no track.
    const std::optional<Box> mdia = Find(Children(movie, trak.begin, trak.end), "mdia");
    const std::optional<Box> minf =
        mdia ? Find(Children(movie, mdia->begin, mdia->end), "minf") : std::nullopt;
    const std::optional<Box> stbl =
        minf ? Find(Children(movie, minf->begin, minf->end), "stbl") : std::nullopt;
    if (!stbl) return std::nullopt;
    const std::vector<Box> tables = Children(movie, stbl->begin, stbl->end);
    const std::optional<Box> stsz = Find(tables, "stsz");
    const std::optional<Box> stsc = Find(tables, "stsc");
    const std::optional<Box> stco = Find(tables, "stco");
    const std::optional<Box> co64 = Find(tables, "co64");
    if (!stsz || !stsc || (!stco && !co64)) return std::nullopt;

    Track track;
    // stsz: version and flags, one size for all (then no table), entry count, entries.
    if (stsz->end - stsz->begin < 12 || U32(&movie[stsz->begin + 4]) != 0) return std::nullopt;
    const uint64_t sizeCount = U32(&movie[stsz->begin + 8]);
    // The count is bounded by the payload, so a count larger than the table cannot read past the
    // box. For example, a 20-byte payload allows (20 - 12) / 4 = 2 entries.
    if (sizeCount > (stsz->end - stsz->begin - 12) / 4) return std::nullopt;
    for (uint64_t i = 0; i < sizeCount; ++i) {
        const uint64_t at = stsz->begin + 12 + 4 * i;
        track.sizes.push_back(U32(&movie[at]));
        track.sizeOffsets.push_back(movieOffset + at);
    }
    // stsc: version and flags, entry count, (first chunk, samples per chunk, description) entries.
    if (stsc->end - stsc->begin < 8) return std::nullopt;
    const uint64_t runCount = U32(&movie[stsc->begin + 4]);
    // Each entry takes 12 bytes; the sample description field is not kept.
    if (runCount > (stsc->end - stsc->begin - 8) / 12) return std::nullopt;
    for (uint64_t i = 0; i < runCount; ++i) {
        const uint64_t at = stsc->begin + 8 + 12 * i;
        track.samplesPerChunk.emplace_back(U32(&movie[at]), U32(&movie[at + 4]));
    }
    // stco / co64: version and flags, entry count, chunk offsets of 4 or 8 bytes.
    const Box* offsets = stco ? &*stco : &*co64;
    const uint64_t width = stco ? 4 : 8;
    if (offsets->end - offsets->begin < 8) return std::nullopt;
    const uint64_t chunkCount = U32(&movie[offsets->begin + 4]);
    if (chunkCount > (offsets->end - offsets->begin - 8) / width) return std::nullopt;
    for (uint64_t i = 0; i < chunkCount; ++i) {
        const uint64_t at = offsets->begin + 8 + width * i;
        track.chunkOffsets.push_back(stco ? U32(&movie[at]) : U64(&movie[at]));
    }
    return track;
}

}  // namespace

std::vector<SampleSizeRepair> FindSampleSizeRepairs(const std::string& path) {
    // With O_NONBLOCK, a FIFO or device path does not block the open before fstat rejects anything
    // that is not a regular file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat info {};
    std::vector<SampleSizeRepair> repairs;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return {};
    }
    const uint64_t fileSize = uint64_t(info.st_size);

    // The top-level boxes: the movie box and the ranges of the media boxes.
    std::optional<std::pair<uint64_t, uint64_t>> movieRange;  // payload begin, end
    std::vector<std::pair<uint64_t, uint64_t>> mediaRanges;
    uint64_t at = 0;
    // Stops at the box limit, the first unreadable or malformed header, or the end of the file.
    // Only the first movie box is kept, but every media box is recorded.
    for (int i = 0; i < kMaxTopLevelBoxes && at + 8 <= fileSize; ++i) {
        uint8_t header[16];
        if (!ReadAt(fd, at, header, 8) || !IsBoxType(header + 4)) break;
        uint64_t size = U32(header);
        uint64_t headerSize = 8;
        if (size == 1) {
            if (!ReadAt(fd, at + 8, header + 8, 8)) break;
            size = U64(header + 8);
            headerSize = 16;
        } else if (size == 0) {
            size = fileSize - at;
        }
        if (size < headerSize || size > fileSize - at) break;
        if (std::memcmp(header + 4, "moov", 4) == 0 && !movieRange)
            movieRange.emplace(at + headerSize, at + size);
        if (std::memcmp(header + 4, "mdat", 4) == 0) mediaRanges.emplace_back(at + headerSize, at + size);
        at += size;
    }
    // No movie box, no media box or an oversized movie box gives no repairs.
    if (!movieRange || mediaRanges.empty() || movieRange->second - movieRange->first > kMaxMovieBytes) {
        close(fd);
        return {};
    }
    std::vector<uint8_t> movie(movieRange->second - movieRange->first);
    const bool movieRead = ReadAt(fd, movieRange->first, movie.data(), movie.size());
    // The descriptor is closed before the read result is checked, so both outcomes release it.
    close(fd);
    if (!movieRead) return {};

    std::vector<Track> tracks;
    // A track whose tables cannot be read still takes a slot as an empty Track. This keeps t + 1
    // equal to the track's position among the trak boxes.
    for (const Box& box : Children(movie, 0, movie.size())) {
        if (box.type != "trak") continue;
        std::optional<Track> track = ReadTrack(movie, movieRange->first, box);
        tracks.push_back(track ? std::move(*track) : Track{});
    }

    // Where each chunk can end: the next chunk of any track, or the end of its media box.
    std::vector<uint64_t> starts;
    for (const Track& track : tracks)
        starts.insert(starts.end(), track.chunkOffsets.begin(), track.chunkOffsets.end());
    // The starts are sorted so that upper_bound can find the next chunk start after any offset.
    std::sort(starts.begin(), starts.end());
    // For example, with media payload [100, 1000) and starts {100, 400, 700}, a chunk at 400 ends
    // at 700 and one at 700 ends at 1000. A chunk at 50 lies in no media box, so it gets no end
    // and its samples are never repaired.
    const auto chunkEnd = [&](uint64_t start) -> std::optional<uint64_t> {
        for (const auto& [begin, end] : mediaRanges) {
            if (start < begin || start >= end) continue;
            const auto next = std::upper_bound(starts.begin(), starts.end(), start);
            return next != starts.end() ? std::min(*next, end) : end;
        }
        return std::nullopt;
    };

    for (size_t t = 0; t < tracks.size(); ++t) {
        const Track& track = tracks[t];
        size_t sample = 0;
        size_t run = 0;
        // sample is the index of the current chunk's first sample. The runs are advanced while the
        // next run's first chunk (numbered from 1) has been reached.
        for (size_t chunk = 0; chunk < track.chunkOffsets.size() && sample < track.sizes.size(); ++chunk) {
            // The run of the sample-to-chunk table that this chunk (numbered from 1) belongs to.
            while (run + 1 < track.samplesPerChunk.size() &&
                   track.samplesPerChunk[run + 1].first <= chunk + 1)
                ++run;
            // The count is 0 when the table is empty or its first run starts after this chunk.
            const uint32_t count =
                run < track.samplesPerChunk.size() && track.samplesPerChunk[run].first <= chunk + 1
                    ? track.samplesPerChunk[run].second
                    : 0;
            // Clamped so that a run claiming more samples than the size table holds stops at the
            // table's end.
            const size_t last = std::min(track.sizes.size(), sample + count);
            const auto end = chunkEnd(track.chunkOffsets[chunk]);
            if (end) {
                const uint64_t span = *end - track.chunkOffsets[chunk];
                uint64_t others = 0;
                std::vector<size_t> damaged;
                for (size_t s = sample; s < last; ++s) {
                    if (track.sizes[s] > span || track.sizes[s] > kDemuxerSizeLimit)
                        damaged.push_back(s);
                    else
                        others += track.sizes[s];
                }
                // Only a single bad entry can be derived. others < span keeps the derived size at
                // least 1. For example, span 1000 with sizes 200, 0x50000000 and 300 gives damaged
                // {1}, others 500 and a repaired size of 500.
                if (damaged.size() == 1 && others < span && span - others <= kDemuxerSizeLimit)
                    repairs.push_back(SampleSizeRepair{track.sizeOffsets[damaged[0]], uint32_t(span - others),
                                                       uint32_t(t + 1), uint32_t(damaged[0])});
            }
            // Advances even when the chunk lies outside the media boxes, so later chunks keep
            // their own samples.
            sample = last;
        }
    }
    return repairs;
}

std::unique_ptr<RepairedInput> RepairedInput::Open(const std::string& path,
                                                   std::vector<SampleSizeRepair> repairs) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    std::unique_ptr<RepairedInput> input(new RepairedInput());
    input->path_ = path;
    input->fd_ = fd;
    // Kept for AVSEEK_SIZE and SEEK_END.
    input->size_ = info.st_size;
    input->repairs_ = std::move(repairs);
    return input;
}

RepairedInput::~RepairedInput() {
    // The I/O context goes before the descriptor its callbacks read.
    FreeInput();
    if (fd_ >= 0) close(fd_);
}

void RepairedInput::FreeInput() {
    if (!input_) return;
    // The context's current buffer is freed, not the one first allocated, since libavformat may
    // replace it.
    av_freep(&input_->buffer);
    avio_context_free(&input_);
}

// Reads at position_ with pread, so the descriptor's own offset is never used. It then overwrites
// any repaired byte that falls in [begin, end). For example, a repair at offset 1000 and a read
// covering 998 to 1001 patch buffer[2] and buffer[3]. The other two bytes are patched by whichever
// read covers 1002 and 1003.
int RepairedInput::Read(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<RepairedInput*>(opaque);
    if (size <= 0) return 0;
    ssize_t got = 0;
    do {
        got = pread(self->fd_, buffer, size_t(size), off_t(self->position_));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return AVERROR(errno);
    if (got == 0) return AVERROR_EOF;
    const uint64_t begin = uint64_t(self->position_), end = begin + uint64_t(got);
    for (const SampleSizeRepair& repair : self->repairs_) {
        const uint8_t bytes[4] = {uint8_t(repair.size >> 24), uint8_t(repair.size >> 16),
                                  uint8_t(repair.size >> 8), uint8_t(repair.size)};
        for (uint64_t i = 0; i < 4; ++i)
            if (repair.offset + i >= begin && repair.offset + i < end)
                buffer[repair.offset + i - begin] = bytes[i];
    }
    self->position_ += got;
    return int(got);
}

int64_t RepairedInput::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<RepairedInput*>(opaque);
    // AVSEEK_SIZE returns the file size without moving. A position past the end is accepted, and
    // the next Read there returns AVERROR_EOF.
    whence &= ~AVSEEK_FORCE;
    int64_t position = 0;
    switch (whence) {
        case AVSEEK_SIZE:
            return self->size_;
        case SEEK_SET:
            position = offset;
            break;
        case SEEK_CUR:
            position = self->position_ + offset;
            break;
        case SEEK_END:
            position = self->size_ + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (position < 0) return AVERROR(EINVAL);
    self->position_ = position;
    return position;
}

FormatContextPtr RepairedInput::OpenDemuxer() {
    // Any earlier I/O context is dropped and reading restarts at the file's start.
    FreeInput();
    position_ = 0;
    constexpr int kBufferSize = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    if (!buffer) return nullptr;
    // Write flag 0 and no write callback make the context read-only.
    input_ =
        avio_alloc_context(buffer, kBufferSize, 0, this, &RepairedInput::Read, nullptr, &RepairedInput::Seek);
    if (!input_) {
        av_free(buffer);
        return nullptr;
    }
    AVFormatContext* fmt = avformat_alloc_context();
    if (!fmt) return nullptr;
    fmt->pb = input_;
    // With custom I/O set, closing the format context leaves pb alone. input_ stays owned here and
    // is freed by FreeInput.
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    // The whitelist and the forced format keep libavformat to its mov demuxer, which reads the MP4
    // family.
    av_dict_set(&options, "format_whitelist", "mov", 0);
    const int rc = avformat_open_input(&fmt, path_.c_str(), av_find_input_format("mov"), &options);
    av_dict_free(&options);
    if (rc < 0) return nullptr;  // avformat_open_input frees the context on failure
    FormatContextPtr context(fmt);
    // On probe failure the FormatContextPtr frees the context.
    if (avformat_find_stream_info(context.get(), nullptr) < 0) return nullptr;
    return context;
}

}  // namespace kestrel::disk
