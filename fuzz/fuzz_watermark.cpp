// The watermark reader: the 256-byte trailer at the end of an exported file, read through a descriptor
// (ReadWatermark) and through a path as --verify does (VerifyWatermark).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "fuzz_support.h"
#include "watermark.h"

using namespace kestrel::export_tool;

kestrel::fuzz::Seeds kestrel::fuzz::MakeSeeds() {
    Seeds seeds;
    // Each seed starts as a file of that many bytes, all equal to the length's low byte, then
    // WriteWatermark runs on it with a TrailerRandom seeded 7. Up to length + 1024 bytes are read
    // back, and the string is cut to what fread returned.
    for (std::size_t length : {0, 3, 64, 1000}) {
        const std::string path = PrivateFolder() + "/seed.avi";
        WriteFile(path, std::string(length, char(length)));
        TrailerRandom random(7);
        WriteWatermark(path, random);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        std::string bytes(length + 1024, '\0');
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        std::fclose(file);
        seeds.push_back(bytes);
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One in-memory descriptor serves the whole process; it is truncated and rewritten with the
    // input on each run.
    static const int fd = ::memfd_create("watermark", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    ::lseek(fd, off_t(size / 2), SEEK_SET);
    WatermarkRecord record;
    // When a watermark is found, the input must hold a full trailer and the record's length must
    // equal the bytes before it.
    if (ReadWatermark(fd, &record) == 1 && (size < kTrailerBytes || record.length != size - kTrailerBytes))
        std::abort();
    if (::lseek(fd, 0, SEEK_CUR) != off_t(size / 2)) std::abort();  // the position is restored
    // The first block.size() bytes of the input, zero-filled when it is shorter.
    TrailerBlock block{};
    std::copy_n(data, std::min<std::size_t>(size, block.size()), block.begin());
    if (UnscrambleText(block).size() > std::size_t(kTrailerMaxText)) std::abort();
    static const std::string path = kestrel::fuzz::PrivateFolder() + "/input.avi";
    if (kestrel::fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size))) {
        std::string error;
        (void)VerifyWatermark(path, &error);
    }
    return 0;
}
