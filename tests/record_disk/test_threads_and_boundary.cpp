// 32 decode threads at once with user-interface calls in between, and the plug-in as the programs load it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "disk_fixtures.h"
#include "disk_source.h"

namespace kestrel::disk {
namespace {

namespace fs = std::filesystem;

// Channels are numbered 1 to kChannels; the vectors below have kChannels + 1 slots so a channel
// number indexes them directly and slot 0 stays unused.
constexpr int kChannels = 32;

// 32 channels of one 3 s recording (10 frames per second, a key frame per second), as hard links.
fs::path threadArchive() {
    // sharedFixture gets a key and a builder that fills the given folder and returns false on
    // failure; the test uses the "archive" subfolder of the result.
    return disk_test::sharedFixture(
               "threads-v1",
               [](const fs::path& out) {
                   const fs::path source = out / "source";
                   if (!disk_test::makeRecordings(
                           source, {"--channels", "1", "--day", "2026-12-16", "--from", "08:00:00", "--to",
                                    "08:00:03", "--file-seconds", "3", "--size", "96x64", "--fps", "10",
                                    "--audio", "--container", "ts"}))
                       return false;
                   const fs::path recording = disk_test::onlyRecording(source);
                   for (int c = 1; c <= kChannels; ++c) {
                       char name[64];
                       // %02d gives the two-digit channel used both as folder name and as the
                       // channel field of the recording name.
                       snprintf(name, sizeof name, "CH%02d/CH%02d_20261216_080000.ts", c, c);
                       fs::create_directories((out / "archive" / name).parent_path());
                       // Hard links give all 32 channels the same bytes without copying, and they
                       // keep the data after the source folder is removed below.
                       fs::create_hard_link(recording, out / "archive" / name);
                   }
                   fs::remove_all(source);
                   return true;
               }) /
           "archive";
}

TEST(ThreadsTest, ThirtyTwoChannelsReadAtOnceWhileTheInterfaceSeeks) {
    const fs::path archive = threadArchive();
    ASSERT_TRUE(fs::exists(archive));
    disk_test::ScratchFolder folder;
    disk_test::CacheHome cache(folder.path());
    DiskSource source;
    ASSERT_TRUE(source.open(archive));
    std::vector<std::string> paths(kChannels + 1);
    for (int c = 1; c <= kChannels; ++c) {
        // The callback copies each listed recording's path into the string passed as context, so
        // the slot ends up with the day's recording for channel c.
        source.enumDay(
            c, 2026, 12, 16,
            [](void* context, uint32_t, const char* path, SystemTime*, SystemTime*) -> int32_t {
                *static_cast<std::string*>(context) = path;
                return 1;
            },
            &paths[size_t(c)]);
        ASSERT_FALSE(paths[size_t(c)].empty());
        ASSERT_TRUE(source.fileOpen(c, paths[size_t(c)]));
    }

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    // The first pass of each channel is checked frame by frame, so the interface seeks only later passes.
    std::vector<std::atomic<int>> passes(kChannels + 1);
    std::vector<std::thread> decoders;
    for (int c = 1; c <= kChannels; ++c) {
        decoders.emplace_back([&, c] {
            // 256 KiB holds any single frame of the 96x64 recording plus its header.
            std::vector<uint8_t> buffer(256 << 10);
            for (int pass = 0; pass < 3; ++pass) {
                passes[size_t(c)] = pass;
                // A whole pass from the first frame: 30 pictures in order, unless the interface moved us.
                source.fileSeek(c, PPI_SEEK_FIRST, nullptr);
                FrameHeader header{};
                uint32_t length = 0;
                int64_t lastMs = -1;
                int pictures = 0;
                // A 3 s recording at 10 frames per second gives 30 pictures; audio frames are
                // skipped and not counted.
                while (source.filePeek(c, &header)) {
                    // A failed read moves on to the next peek instead of checking a stale buffer.
                    if (!source.fileRead(c, buffer.data(), uint32_t(buffer.size()), &length)) continue;
                    FrameHeader read{};
                    std::memcpy(&read, buffer.data(), sizeof read);
                    if (read.type == PPI_FRAME_AUDIO) continue;
                    // A whole frame is the header plus dataLength bytes, and every frame of this
                    // archive falls within hour 8.
                    if (length != PPI_FRAME_HEADER_SIZE + read.dataLength || read.hour != 8) ++failures;
                    // Strictly rising timestamps are checked only on pass 0, because later passes
                    // may be moved by the interface thread's time seeks.
                    if (pass == 0 && int64_t(read.timestamp) <= lastMs) ++failures;
                    lastMs = read.timestamp;
                    ++pictures;
                }
                if (pass == 0 && pictures != 30) ++failures;
                source.fileSeek(c, PPI_SEEK_LAST, nullptr);
                // Stepping back by key frames until the seek fails walks the recording from its
                // end to its first key frame, about three steps with one key frame per second.
                while (source.fileSeek(c, PPI_SEEK_PREV_KEY, nullptr)) {
                }
            }
        });
    }
    // The interface thread: seeks, peeks and listings for channels whose decode threads are busy.
    std::thread interface([&] {
        const SystemTime time{2026, 12, 0, 16, 8, 0, 1, 0};
        int round = 0;
        while (!stop) {
            // Channels are visited round-robin, 1 through kChannels.
            const int c = 1 + round++ % kChannels;
            if (!source.fileIsOpen(c)) ++failures;
            FrameHeader header{};
            source.filePeek(c, &header);
            // Time seeks are sent only once a channel is past pass 0, which keeps the
            // frame-by-frame check of pass 0 undisturbed.
            if (round % 7 == 0 && passes[size_t(c)] > 0) source.fileSeek(c, PPI_SEEK_TIME, &time);
            // A listing with no callback must still work while the channel's decoder is reading.
            if (round % 11 == 0) source.enumDay(c, 2026, 12, 16, nullptr, nullptr);
            if (round % 13 == 0) source.monthRecord(2026, 12, 31);
        }
    });
    // The decoders are joined before stop is set, so the interface thread runs for the whole
    // decoding time.
    for (std::thread& t : decoders) t.join();
    stop = true;
    interface.join();
    EXPECT_EQ(failures.load(), 0);
    // After close, no channel's file remains open.
    source.close();
    EXPECT_FALSE(source.fileIsOpen(1));
}

// The shared library from the program folder, as the loader binds it.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW binds every symbol at load, so an unresolved reference fails here in SetUp
        // instead of at some later call; RTLD_LOCAL keeps the library's symbols out of the global
        // scope.
        handle_ = dlopen(kestrel::test::DiskPluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override {
        if (handle_) dlclose(handle_);
    }
    template <class T>
    T entry(const char* name) {
        // entry casts the dlsym result to the typed function pointer of the named entry point.
        return reinterpret_cast<T>(dlsym(handle_, name));
    }
    void* handle_ = nullptr;
};

TEST_F(PluginTest, ExportsTheFifteenEntryPointsAndServesAnArchive) {
    for (const char* name :
         {"PPI_Open", "PPI_Close", "PPI_IsNeedLogin", "PPI_Login", "PPI_MakeSnapshotFileName",
          "PPI_EnumChannel", "PPI_GetMonthRecord", "PPI_EnumDayRecord", "PPI_FileOpen", "PPI_FileClose",
          "PPI_FileIsOpen", "PPI_FileSeek", "PPI_FileReadFrame", "PPI_FilePeekFrame", "PPI_FileGetRange"})
        EXPECT_NE(dlsym(handle_, name), nullptr) << name;
    // The core is not exported.
    EXPECT_EQ(
        dlsym(handle_,
              "_ZN7kestrel4disk10DiskSource4openERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"),
        nullptr);

    const fs::path archive = threadArchive();
    disk_test::ScratchFolder folder;
    disk_test::CacheHome cache(folder.path());
    // PPI_Close returns 1 even with nothing open, and PPI_Open returns 0 for a null path and for a
    // missing folder.
    EXPECT_EQ(entry<PPI_IsNeedLogin_t>("PPI_IsNeedLogin")(), 0);
    EXPECT_EQ(entry<PPI_Close_t>("PPI_Close")(), 1);  // without a preceding open
    EXPECT_EQ(entry<PPI_Open_t>("PPI_Open")(nullptr), 0);
    EXPECT_EQ(entry<PPI_Open_t>("PPI_Open")((folder.path() / "missing").c_str()), 0);
    ASSERT_EQ(entry<PPI_Open_t>("PPI_Open")(archive.c_str()), 1);
    // With null arguments PPI_EnumChannel returns the channel count only.
    EXPECT_EQ(entry<PPI_EnumChannel_t>("PPI_EnumChannel")(nullptr, nullptr), kChannels);
    // Bit d stands for day d: the archive has recordings on day 16 only, hence 1u << 16.
    EXPECT_EQ(entry<PPI_GetMonthRecord_t>("PPI_GetMonthRecord")(2026, 12, 31), 1u << 16);

    std::string path;
    entry<PPI_EnumDayRecord_t>("PPI_EnumDayRecord")(
        5, 2026, 12, 16,
        [](void* context, uint32_t type, const char* p, SystemTime* begin, SystemTime* end) -> int32_t {
            // Names without a suffix list as schedule recordings; the end second of 3 reflects the
            // 3 s length.
            EXPECT_EQ(type, uint32_t(PPI_RECORD_SCHEDULE));
            EXPECT_EQ(begin->hour, 8);
            EXPECT_EQ(end->second, 3);
            *static_cast<std::string*>(context) = p;
            return 1;
        },
        &path);
    ASSERT_NE(path.find("CH05_20261216_080000.ts"), std::string::npos);

    ASSERT_EQ(entry<PPI_FileOpen_t>("PPI_FileOpen")(5, path.c_str()), 1);
    EXPECT_EQ(entry<PPI_FileIsOpen_t>("PPI_FileIsOpen")(5), 1);
    const SystemTime time{2026, 12, 0, 16, 8, 0, 2, 0};
    // Key frames fall on whole seconds, so seeking to second 2 lands on a key frame stamped with
    // second 2.
    EXPECT_EQ(entry<PPI_FileSeek_t>("PPI_FileSeek")(5, PPI_SEEK_TIME, &time), 1);
    FrameHeader header{};
    ASSERT_EQ(entry<PPI_FilePeekFrame_t>("PPI_FilePeekFrame")(5, &header), 1);
    EXPECT_EQ(header.type, PPI_FRAME_VIDEO_KEY);
    EXPECT_EQ(header.second, 2);
    // The buffer holds exactly the header and payload of the peeked frame, and the read must fill
    // all of it.
    std::vector<uint8_t> buffer(PPI_FRAME_HEADER_SIZE + header.dataLength);
    uint32_t length = 0;
    EXPECT_EQ(
        entry<PPI_FileReadFrame_t>("PPI_FileReadFrame")(5, buffer.data(), uint32_t(buffer.size()), &length),
        1);
    EXPECT_EQ(length, buffer.size());
    uint32_t first = 0, last = 0;
    EXPECT_EQ(entry<PPI_FileGetRange_t>("PPI_FileGetRange")(5, &first, &last), 1);
    // The range is in seconds of the day: 8 * 3600 = 28800 to 28803.
    EXPECT_EQ(first, 8u * 3600);
    EXPECT_EQ(last, 8u * 3600 + 3);
    // The snapshot name combines the channel folder name with the date and time of the given
    // SystemTime and a .jpg extension.
    EXPECT_STREQ(entry<PPI_MakeSnapshotFileName_t>("PPI_MakeSnapshotFileName")(5, &time),
                 "CH05_20261216_080002.jpg");

    EXPECT_EQ(entry<PPI_Close_t>("PPI_Close")(), 1);
    // After PPI_Close the channel's file is closed and no channels are listed.
    EXPECT_EQ(entry<PPI_FileIsOpen_t>("PPI_FileIsOpen")(5), 0);
    EXPECT_EQ(entry<PPI_EnumChannel_t>("PPI_EnumChannel")(nullptr, nullptr), 0);
}

}  // namespace
}  // namespace kestrel::disk
