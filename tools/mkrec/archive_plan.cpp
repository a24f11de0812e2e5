/*
 * Turns command-line arguments into archive options and lays out every file the archive will hold.
 * Parsing reads each option on its own through applyOption into a ParseState. parseArguments then
 * checks the combinations, expands the days and fills the defaults that depend on other options.
 * planArchive walks channels, days and the recording window to produce one RecordingFile per file,
 * with its date, start second, type letter and relative path. Calendar arithmetic goes through a
 * day count from 1970-01-01, which makes adding days and rolling past midnight simple integer
 * steps.
 */
#include "archive_plan.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <span>
#include <string_view>
#include <thread>
#include <utility>

namespace mkrec {

// Returns the number of days since 1970-01-01 in the proleptic Gregorian calendar. Years are
// counted from March, so the leap day falls at the end of a year. For 1970-01-01: y = 1969, era =
// 4, yearOfEra = 369, monthIndex = 10, dayOfYear = 306, dayOfEra = 135080, and 4 * 146097 + 135080
// - 719468 = 0.
int64_t daysFromCivil(const CivilDate& date) {
    // Howard Hinnant's days_from_civil.
    const int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;
    const int64_t monthIndex = date.month > 2 ? date.month - 3 : date.month + 9;
    const int64_t dayOfYear = (153 * monthIndex + 2) / 5 + date.day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// This is the inverse of daysFromCivil, so civilFromDays(0) gives 1970-01-01. It also works for
// negative day counts through the floored era division.
CivilDate civilFromDays(int64_t days) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    CivilDate date;
    date.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    date.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    date.year = static_cast<int>(yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0));
    return date;
}

// Crosses month and year ends through the day count. For example, 31 December plus 1 gives 1
// January of the next year.
CivilDate addDays(const CivilDate& date, int64_t days) { return civilFromDays(daysFromCivil(date) + days); }

namespace {

constexpr CivilDate kDefaultDay{2026, 12, 16};

// Option value, the libavcodec encoder that writes it.
struct CodecName {
    std::string_view option;
    VideoCodec codec;
    const char* encoder;
};
// One table drives both the --codec parsing and the encoder lookup in codecEncoder. Adding a codec
// means one row here plus the text in usageText and applyOption.
constexpr CodecName kCodecs[] = {{"h264", VideoCodec::H264, "libx264"},
                                 {"hevc", VideoCodec::Hevc, "libx265"},
                                 {"mjpeg", VideoCodec::Mjpeg, "mjpeg"},
                                 {"mpeg4", VideoCodec::Mpeg4, "mpeg4"}};

// Option value (also the file extension), the libavformat muxer.
struct ContainerName {
    std::string_view option;
    ContainerFormat container;
    const char* muxer;
};
constexpr ContainerName kContainers[] = {{"mp4", ContainerFormat::Mp4, "mp4"},
                                         {"mkv", ContainerFormat::Matroska, "matroska"},
                                         {"ts", ContainerFormat::MpegTs, "mpegts"},
                                         {"avi", ContainerFormat::Avi, "avi"}};
constexpr int kMaxDays = 366;
constexpr int kDefaultWindowSeconds = 300;

// The whole text must be a decimal number within [minimum, maximum]. For example, "08" gives 8,
// while "8x" and "+8" fail. On failure, value is left unchanged.
bool parseInt(std::string_view text, int minimum, int maximum, int& value) {
    int parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc() || end != text.data() + text.size() || parsed < minimum || parsed > maximum)
        return false;
    value = parsed;
    return true;
}

bool parseDate(std::string_view text, CivilDate& date) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    CivilDate parsed;
    // Fields are taken from fixed positions, so "2026-1-05" fails on its length. Years are limited
    // to 1970..9999.
    if (!parseInt(text.substr(0, 4), 1970, 9999, parsed.year) ||
        !parseInt(text.substr(5, 2), 1, 12, parsed.month) || !parseInt(text.substr(8, 2), 1, 31, parsed.day))
        return false;
    if (civilFromDays(daysFromCivil(parsed)) != parsed)  // 2026-02-30 and the like
        return false;
    date = parsed;
    return true;
}

// Needs exactly HH:MM:SS. For example, 23:59:59 gives (23 * 60 + 59) * 60 + 59 = 86399.
bool parseTimeOfDay(std::string_view text, int& secondOfDay) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    int hour = 0, minute = 0, second = 0;
    if (!parseInt(text.substr(0, 2), 0, 23, hour) || !parseInt(text.substr(3, 2), 0, 59, minute) ||
        !parseInt(text.substr(6, 2), 0, 59, second))
        return false;
    secondOfDay = (hour * 60 + minute) * 60 + second;
    return true;
}

bool parseSize(std::string_view text, int& width, int& height) {
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    // Splits at the first 'x'. "704x576" passes, while "704X576", "49x32" (odd width) and
    // "704x576x1" (the height text is not a whole number) fail.
    return parseInt(text.substr(0, x), 48, 4096, width) && parseInt(text.substr(x + 1), 32, 4096, height) &&
           width % 2 == 0 && height % 2 == 0;
}

bool parseTypes(std::string_view text, std::vector<char>& types) {
    std::vector<char> parsed;
    size_t pos = 0;
    // The loop runs while pos <= size, so an empty text or a trailing comma yields an empty item
    // and is rejected. Repeated letters such as "S,S" are kept.
    while (pos <= text.size()) {
        const size_t comma = std::min(text.find(',', pos), text.size());
        const std::string_view item = text.substr(pos, comma - pos);
        if (item.size() != 1 || std::string_view("MSAD").find(item[0]) == std::string_view::npos)
            return false;
        parsed.push_back(item[0]);
        pos = comma + 1;
    }
    types = std::move(parsed);
    return !types.empty();
}

}  // namespace

std::string usageText(const char* program) {
    std::string text = "Usage: ";
    text += program;
    text += R"( --out DIR [options]
Writes a deterministic archive of sample recordings: OUT/CHnn/yyyymmdd/CHnn_yyyymmdd_hhmmss[_T].ext,
one file per --file-seconds from --from to --to on every day, each frame carrying the time barcode, the
channel name and the wall-clock time. The name holds the wall-clock time of the file's first frame.

  --out DIR             archive folder (created when missing; existing files are replaced)
  --channels N          channels CH01 .. CHnn, 1..63 (default 4)
  --day YYYY-MM-DD      a recording day; repeat for more days (default 2026-12-16)
  --days N              N consecutive days from the one --day (or the default day)
  --from HH:MM:SS       wall-clock begin of each day's recording (default 08:00:00)
  --to HH:MM:SS         wall-clock end (default: 5 minutes after --from). A --to at or before --from means the time
                        on the next day: --from 23:59:50 --to 00:00:10 records 20 seconds across
                        midnight, and a file that starts before midnight ends after it
  --file-seconds S      length of each file; the last one of a day may be shorter (default 60)
  --gap-seconds G       pause between the end of a file and the start of the next (default 0)
  --size WxH            picture size, even, at least 48x32 (default 704x576)
  --fps F               frames per second, whole number 1..32 (default 25)
  --gop-seconds G       a key frame every G seconds, on the second (default 1)
  --codec C             h264, hevc, mjpeg or mpeg4 (default h264)
  --container C         mp4, mkv, ts or avi (default mp4)
  --audio               a sine tone on every channel (250 Hz + 50 Hz per channel, 8000 Hz mono;
                        AAC in mp4, mkv and ts, G.711 mu-law in avi)
  --motion HH:MM:SS     a bright moving square shows from that time on, on every channel. In a
                        recording across midnight a time before --from means the next day's
  --types LIST          record-type letters cycled over each channel's files of a day, a comma list
                        of M (manual), S (schedule), A (alarm), D (motion), e.g. S,M,A,D
  --jobs N              files encoded at once (default: one per processor)
  --quiet               no progress on stderr
  --help                this text
  --version             the version
)";
    return text;
}

namespace {

// The options as read so far, before the checks that look at several of them.
struct ParseState {
    ArchiveOptions options;
    std::vector<CivilDate> days;
    int dayCount = 0;
    bool toGiven = false;
};

// Options that take no value; "-h" is the only short form. Everything else must be one of
// kValueOptions.
constexpr std::string_view kFlags[] = {"--help", "-h", "--audio", "--quiet"};
constexpr std::string_view kValueOptions[] = {"--out",       "--channels", "--day",          "--days",
                                              "--from",      "--to",       "--file-seconds", "--gap-seconds",
                                              "--size",      "--fps",      "--gop-seconds",  "--codec",
                                              "--container", "--motion",   "--types",        "--jobs"};

bool isOneOf(std::string_view name, std::span<const std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Applies one option with a value; returns what was expected when the value is not acceptable.
const char* applyOption(std::string_view name, std::string_view value, ParseState& state) {
    ArchiveOptions& o = state.options;
    if (name == "--out") {
        if (value.empty()) return "a folder";
        o.outDir = value;
        return nullptr;
    }
    if (name == "--channels") return parseInt(value, 1, 63, o.channels) ? nullptr : "a number 1..63";
    if (name == "--day") {
        CivilDate date;
        if (!parseDate(value, date)) return "a date YYYY-MM-DD";
        state.days.push_back(date);
        return nullptr;
    }
    if (name == "--days") return parseInt(value, 1, kMaxDays, state.dayCount) ? nullptr : "a number 1..366";
    if (name == "--from") return parseTimeOfDay(value, o.fromSecond) ? nullptr : "a time HH:MM:SS";
    if (name == "--to") {
        state.toGiven = true;
        return parseTimeOfDay(value, o.toSecond) ? nullptr : "a time HH:MM:SS";
    }
    if (name == "--file-seconds")
        return parseInt(value, 1, kSecondsPerDay, o.fileSeconds) ? nullptr : "a number of seconds 1..86400";
    if (name == "--gap-seconds")
        return parseInt(value, 0, kSecondsPerDay, o.gapSeconds) ? nullptr : "a number of seconds 0..86400";
    if (name == "--size")
        return parseSize(value, o.width, o.height) ? nullptr
                                                   : "WxH, even numbers, at least 48x32, at most 4096x4096";
    if (name == "--fps") return parseInt(value, 1, 32, o.fps) ? nullptr : "a whole number 1..32";
    if (name == "--gop-seconds")
        return parseInt(value, 1, 3600, o.gopSeconds) ? nullptr : "a number of seconds 1..3600";
    if (name == "--codec") {
        for (const CodecName& entry : kCodecs)
            if (value == entry.option) {
                o.codec = entry.codec;
                return nullptr;
            }
        return "h264, hevc, mjpeg or mpeg4";
    }
    if (name == "--container") {
        for (const ContainerName& entry : kContainers)
            if (value == entry.option) {
                o.container = entry.container;
                return nullptr;
            }
        return "mp4, mkv, ts or avi";
    }
    if (name == "--motion") {
        int second = 0;
        if (!parseTimeOfDay(value, second)) return "a time HH:MM:SS";
        o.motionSecond = second;
        return nullptr;
    }
    if (name == "--types") return parseTypes(value, o.types) ? nullptr : "a comma list of M, S, A, D";
    if (name == "--jobs") return parseInt(value, 1, 256, o.jobs) ? nullptr : "a number 1..256";
    return "a known option";
}

}  // namespace

ParseResult parseArguments(int argc, const char* const* argv, ArchiveOptions& options, std::string& error) {
    ParseState state;
    for (int i = 1; i < argc; ++i) {
        std::string_view name = argv[i];
        std::string_view value;
        const size_t equals = name.find('=');
        // Only names starting with "--" may carry "=value". For example, "--fps=10" splits into
        // "--fps" and "10", while "-h=1" stays whole and is reported as unknown.
        const bool inlineValue = name.starts_with("--") && equals != std::string_view::npos;
        if (inlineValue) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        if (isOneOf(name, kFlags)) {
            if (inlineValue) {
                error = std::string(name) + " takes no value";
                return ParseResult::Error;
            }
            if (name == "--help" || name == "-h") return ParseResult::Help;
            if (name == "--audio")
                state.options.audio = true;
            else
                state.options.quiet = true;
            continue;
        }
        if (!isOneOf(name, kValueOptions)) {
            error = "unknown option '" + std::string(argv[i]) + "'";
            return ParseResult::Error;
        }
        if (!inlineValue) {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return ParseResult::Error;
            }
            // The next argument is taken as the value even when it looks like an option. For
            // example, "--out --quiet" sets the folder to "--quiet".
            value = argv[++i];
        }
        if (const char* expected = applyOption(name, value, state)) {
            error = "invalid " + std::string(name) + " '" + std::string(value) + "': expected " + expected;
            return ParseResult::Error;
        }
    }

    ArchiveOptions& parsed = state.options;
    if (parsed.outDir.empty()) {
        error = "--out DIR is required";
        return ParseResult::Error;
    }
    if (parsed.codec == VideoCodec::Mjpeg && parsed.container == ContainerFormat::MpegTs) {
        error = "MPEG-TS cannot carry MJPEG; use mp4, mkv or avi";
        return ParseResult::Error;
    }
    // --days expands from a single --day, or from the default day when none was given. Combined
    // with several --day options it is rejected.
    if (state.dayCount > 0 && state.days.size() > 1) {
        error = "--days goes with at most one --day";
        return ParseResult::Error;
    }
    const CivilDate firstDay = state.days.empty() ? kDefaultDay : state.days.front();
    if (state.days.empty()) state.days.push_back(firstDay);
    if (state.dayCount > 0) {
        state.days.clear();
        for (int d = 0; d < state.dayCount; ++d) state.days.push_back(addDays(firstDay, d));
    }
    // Without --to, the window is 300 seconds. It wraps past midnight when needed: a --from of
    // 23:58:00 gives a --to of 00:03:00, which windowEndSecond then puts on the next day.
    if (!state.toGiven) parsed.toSecond = (parsed.fromSecond + kDefaultWindowSeconds) % kSecondsPerDay;
    // This also catches a --to given explicitly equal to --from, which would otherwise read as a
    // full next-day window.
    if (parsed.toSecond == parsed.fromSecond) {
        error = "--to equals --from: the recording window is empty";
        return ParseResult::Error;
    }
    parsed.days = std::move(state.days);
    // A jobs value of 0 becomes the processor count. It is at least 1, because
    // hardware_concurrency may report 0.
    if (parsed.jobs == 0) parsed.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    options = std::move(parsed);
    return ParseResult::Ok;
}

// Gives "CH" and two digits: channel 7 gives "CH07". Channels 1..63 fit the 8-byte buffer.
std::string channelName(int channel) {
    char name[8];
    std::snprintf(name, sizeof name, "CH%02d", channel);
    return name;
}

// The option text doubles as the file extension. Its data() is a null-terminated string literal,
// so it can be returned as a C string.
const char* containerExtension(ContainerFormat container) {
    for (const ContainerName& entry : kContainers)
        if (entry.container == container) return entry.option.data();
    return "bin";
}

const char* containerMuxer(ContainerFormat container) {
    for (const ContainerName& entry : kContainers)
        if (entry.container == container) return entry.muxer;
    return nullptr;
}

const char* codecEncoder(VideoCodec codec) {
    for (const CodecName& entry : kCodecs)
        if (entry.codec == codec) return entry.encoder;
    return nullptr;
}

namespace {

// Gives the window end in seconds from the recording day's midnight. When --to is at or before
// --from, it lies on the next day: 23:59:50 to 00:00:10 gives 86390 to 86410.
int64_t windowEndSecond(const ArchiveOptions& options) {
    return options.toSecond > options.fromSecond ? options.toSecond : options.toSecond + kSecondsPerDay;
}

// Builds CHnn/yyyymmdd/CHnn_yyyymmdd_hhmmss from the file's own start date and time, not the
// recording day's. The type letter is appended as _T only when a type was given.
std::string relativePathOf(const RecordingFile& file, ContainerFormat container) {
    const std::string channel = channelName(file.channel);
    char day[16];
    std::snprintf(day, sizeof day, "%04d%02d%02d", file.beginDay.year, file.beginDay.month,
                  file.beginDay.day);
    char name[64];
    std::snprintf(name, sizeof name, "%s_%s_%02d%02d%02d", channel.c_str(), day, file.beginSecondOfDay / 3600,
                  file.beginSecondOfDay / 60 % 60, file.beginSecondOfDay % 60);
    std::string path = channel + "/" + day + "/" + name;
    if (file.type != 0) {
        path += '_';
        path += file.type;
    }
    path += '.';
    path += containerExtension(container);
    return path;
}

}  // namespace

// Files are ordered by channel, then by day, then by start time. A new file starts every
// fileSeconds + gapSeconds until the window end. For example, from 08:00:00 with the default
// 300-second window, 120-second files and a 30-second gap give two files, starting at 28800 and
// 28950, with 29100 reaching the end.
std::vector<RecordingFile> planArchive(const ArchiveOptions& options) {
    std::vector<RecordingFile> files;
    const int64_t end = windowEndSecond(options);
    for (int channel = 1; channel <= options.channels; ++channel) {
        for (const CivilDate& day : options.days) {
            size_t index = 0;
            for (int64_t begin = options.fromSecond; begin < end;
                 begin += options.fileSeconds + options.gapSeconds, ++index) {
                RecordingFile file;
                file.channel = channel;
                file.recordingDay = day;
                file.windowSecond = begin;
                // Only a file that would run past the window end is shortened. With 120-second
                // files and no gap over 300 seconds, the files last 120, 120 and 60 seconds.
                file.durationSeconds = static_cast<int>(std::min<int64_t>(options.fileSeconds, end - begin));
                // The index restarts for each channel and day, so the type cycle begins again at
                // the first file of every day.
                file.type = options.types.empty() ? 0 : options.types[index % options.types.size()];
                // A start at or past 86400 belongs to the next date. For example, begin 86405
                // gives the next day at second 5.
                file.beginDay = addDays(day, begin / kSecondsPerDay);
                file.beginSecondOfDay = static_cast<int>(begin % kSecondsPerDay);
                file.relativePath = relativePathOf(file, options.container);
                files.push_back(std::move(file));
            }
        }
    }
    return files;
}

// Expresses the --motion time in the same seconds-from-recording-day scale as windowSecond. In a
// window across midnight, a time before --from is on the next day: from 23:00:00 with motion at
// 00:30:00 gives 1800 + 86400 = 88200.
std::optional<int64_t> motionWindowSecond(const ArchiveOptions& options) {
    if (!options.motionSecond) return std::nullopt;
    const int64_t second = *options.motionSecond;
    const bool crossesMidnight = options.toSecond <= options.fromSecond;
    if (crossesMidnight && second < options.fromSecond) return second + kSecondsPerDay;
    return second;
}

}  // namespace mkrec
