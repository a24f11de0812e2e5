// What kestrel-mkrec writes: its options and the list of recording files they describe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mkrec {

inline constexpr int kSecondsPerDay = 86400;

struct CivilDate {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// Days since 1970-01-01 and back; proleptic Gregorian calendar.
int64_t daysFromCivil(const CivilDate& date);
CivilDate civilFromDays(int64_t days);
CivilDate addDays(const CivilDate& date, int64_t days);

enum class VideoCodec { None = 0, H264, Hevc, Mjpeg, Mpeg4 };
enum class ContainerFormat { None = 0, Mp4, Matroska, MpegTs, Avi };

struct ArchiveOptions {
    std::string outDir;
    int channels = 4;
    std::vector<CivilDate> days;    // after parsing: every recording day, in order
    int fromSecond = 8 * 3600;      // seconds of day of the first file's first frame
    int toSecond = 8 * 3600 + 300;  // at or before fromSecond: the window ends on the next day
    int fileSeconds = 60;
    int gapSeconds = 0;
    int width = 704;
    int height = 576;
    int fps = 25;
    int gopSeconds = 1;
    VideoCodec codec = VideoCodec::H264;
    ContainerFormat container = ContainerFormat::Mp4;
    bool audio = false;
    std::optional<int> motionSecond;  // seconds of day from which the moving object shows
    std::vector<char> types;          // record-type letters cycled over each channel's files of a day
    int jobs = 0;                     // parallel encoders; 0 = one per processor
    bool quiet = false;
};

enum class ParseResult { Ok = 0, Help, Error };

// Parses the command line (argv[0] is the program). On Error, `error` says what was wrong.
ParseResult parseArguments(int argc, const char* const* argv, ArchiveOptions& options, std::string& error);
std::string usageText(const char* program);

// One file of the archive.
struct RecordingFile {
    int channel = 0;           // 1-based
    CivilDate recordingDay;    // the day whose --from .. --to window this file belongs to
    int64_t windowSecond = 0;  // begin as seconds from recordingDay's midnight (may pass 86400)
    int durationSeconds = 0;
    char type = 0;             // record-type letter, 0 for none
    CivilDate beginDay;        // wall-clock day of the first frame
    int beginSecondOfDay = 0;  // wall-clock second of day of the first frame
    std::string relativePath;  // CHnn/yyyymmdd/CHnn_yyyymmdd_hhmmss[_T].ext
};

std::string channelName(int channel);
const char* containerExtension(ContainerFormat container);  // "mp4", "mkv", "ts", "avi"
const char* containerMuxer(ContainerFormat container);      // libavformat's name, nullptr for None
const char* codecEncoder(VideoCodec codec);                 // libavcodec's encoder, nullptr for None

// Every file, ordered by channel, then day, then time.
std::vector<RecordingFile> planArchive(const ArchiveOptions& options);

// The window second (seconds from the recording day's midnight) from which the moving object shows,
// or nothing when the archive has no object. A --motion time before --from in a window that runs past
// midnight names the next day's time.
std::optional<int64_t> motionWindowSecond(const ArchiveOptions& options);

}  // namespace mkrec
