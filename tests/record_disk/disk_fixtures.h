// Shared helpers of the disk plug-in tests: generated recordings, a scratch folder and an independent
// decoder that reads the time barcode back from the frames the plug-in hands out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "barcode.h"
#include "decoder_environment.h"
#include "ppi.h"
#include "temp_folder.h"

namespace disk_test {

namespace fs = std::filesystem;

// kestrel-mkrec with these options into out (two jobs); true on success.
bool makeRecordings(const fs::path& out, const std::vector<std::string>& options);
// The ffmpeg command line tool, used only to rewrap generated recordings into other containers.
bool ffmpeg(const std::vector<std::string>& arguments);

// A folder of recordings built once per build tree by make (into the folder it is given) and reused by
// every later test process, so each test program pays for generation once.
fs::path sharedFixture(const std::string& name, const std::function<bool(const fs::path&)>& make);

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchFolder : public kestrel::test::TempFolder {
public:
    ScratchFolder() : TempFolder("kestrel-disk") {}
    const fs::path& path() const { return Path(); }
};

// Points the catalogue at a folder of the test's own for the lifetime of the object.
using kestrel::test::CacheHome;

void writeFile(const fs::path& path, const std::string& bytes);
std::string readFile(const fs::path& path);

// One frame block as PPI_FileReadFrame delivers it.
struct FrameBlock {
    FrameHeader header{};
    std::vector<uint8_t> bytes;  // header and payload
};

// Decodes frame blocks with a decoder that knows nothing but what travels in the frames.
class Decoder {
public:
    explicit Decoder(uint32_t codec);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    // Decodes one video block on its own and reads the barcode of the picture; invalid when no picture.
    BarcodeReading decodeVideo(const FrameBlock& block);
    // Decodes one audio block; the number of samples it produced.
    int decodeAudio(const FrameBlock& block);
    // Decodes video blocks in order with one decoder; the barcodes of the pictures that came out.
    std::vector<BarcodeReading> decodeSequence(const std::vector<FrameBlock>& blocks);

private:
    struct State;
    State* state_;
};

// The only regular file below a folder (the recording of a one-file fixture).
fs::path onlyRecording(const fs::path& folder);

// Wall-clock milliseconds of a header, counted from midnight of its day.
int64_t headerMsOfDay(const FrameHeader& header);

}  // namespace disk_test
