#include "archive_plan.h"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <thread>

namespace mkrec {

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

CivilDate addDays(const CivilDate& date, int64_t days) { return civilFromDays(daysFromCivil(date) + days); }

namespace {

constexpr CivilDate kDefaultDay{2026, 12, 16};
constexpr int kMaxDays = 366;
constexpr int kDefaultWindowSeconds = 300;

bool parseInt(std::string_view text, int minimum, int maximum, int& value) {
    int parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc() || end != text.data() + text.size() || parsed < minimum || parsed > maximum)
        return false;
    value = parsed;
    return true;
}

bool parseDate(std::string_view text, CivilDate& date) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    CivilDate parsed;
    if (!parseInt(text.substr(0, 4), 1970, 9999, parsed.year) || !parseInt(text.substr(5, 2), 1, 12, parsed.month) ||
        !parseInt(text.substr(8, 2), 1, 31, parsed.day))
        return false;
    if (civilFromDays(daysFromCivil(parsed)) != parsed) // 2026-02-30 and the like
        return false;
    date = parsed;
    return true;
}

bool parseTimeOfDay(std::string_view text, int& secondOfDay) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':')
        return false;
    int hour = 0, minute = 0, second = 0;
    if (!parseInt(text.substr(0, 2), 0, 23, hour) || !parseInt(text.substr(3, 2), 0, 59, minute) ||
        !parseInt(text.substr(6, 2), 0, 59, second))
        return false;
    secondOfDay = (hour * 60 + minute) * 60 + second;
    return true;
}

bool parseSize(std::string_view text, int& width, int& height) {
    const size_t x = text.find('x');
    if (x == std::string_view::npos)
        return false;
    return parseInt(text.substr(0, x), 48, 4096, width) && parseInt(text.substr(x + 1), 32, 4096, height) &&
           width % 2 == 0 && height % 2 == 0;
}

bool parseTypes(std::string_view text, std::vector<char>& types) {
    std::vector<char> parsed;
    size_t pos = 0;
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

} // namespace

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
)";
    return text;
}

ParseResult parseArguments(int argc, const char* const* argv, ArchiveOptions& options, std::string& error) {
    ArchiveOptions parsed;
    std::vector<CivilDate> days;
    int dayCount = 0;
    bool toGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        bool hasInlineValue = false;
        if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasInlineValue = true;
        }
        const auto flag = [&](std::string_view name) {
            if (arg != name)
                return false;
            if (hasInlineValue) {
                error = std::string(name) + " takes no value";
                throw ParseResult::Error;
            }
            return true;
        };
        // Matches an option with a value and fetches the value.
        const auto option = [&](std::string_view name) {
            if (arg != name)
                return false;
            if (!hasInlineValue) {
                if (i + 1 >= argc) {
                    error = std::string(name) + " needs a value";
                    throw ParseResult::Error;
                }
                value = argv[++i];
            }
            return true;
        };
        const auto invalid = [&](std::string_view what) {
            error = "invalid " + std::string(arg) + " '" + std::string(value) + "': expected " + std::string(what);
            throw ParseResult::Error;
        };
        try {
            if (flag("--help") || flag("-h")) {
                return ParseResult::Help;
            } else if (flag("--audio")) {
                parsed.audio = true;
            } else if (flag("--quiet")) {
                parsed.quiet = true;
            } else if (option("--out")) {
                if (value.empty())
                    invalid("a folder");
                parsed.outDir = value;
            } else if (option("--channels")) {
                if (!parseInt(value, 1, 63, parsed.channels))
                    invalid("a number 1..63");
            } else if (option("--day")) {
                CivilDate date;
                if (!parseDate(value, date))
                    invalid("a date YYYY-MM-DD");
                days.push_back(date);
            } else if (option("--days")) {
                if (!parseInt(value, 1, kMaxDays, dayCount))
                    invalid("a number 1..366");
            } else if (option("--from")) {
                if (!parseTimeOfDay(value, parsed.fromSecond))
                    invalid("a time HH:MM:SS");
            } else if (option("--to")) {
                if (!parseTimeOfDay(value, parsed.toSecond))
                    invalid("a time HH:MM:SS");
                toGiven = true;
            } else if (option("--file-seconds")) {
                if (!parseInt(value, 1, kSecondsPerDay, parsed.fileSeconds))
                    invalid("a number of seconds 1..86400");
            } else if (option("--gap-seconds")) {
                if (!parseInt(value, 0, kSecondsPerDay, parsed.gapSeconds))
                    invalid("a number of seconds 0..86400");
            } else if (option("--size")) {
                if (!parseSize(value, parsed.width, parsed.height))
                    invalid("WxH, even numbers, at least 48x32, at most 4096x4096");
            } else if (option("--fps")) {
                if (!parseInt(value, 1, 32, parsed.fps))
                    invalid("a whole number 1..32");
            } else if (option("--gop-seconds")) {
                if (!parseInt(value, 1, 3600, parsed.gopSeconds))
                    invalid("a number of seconds 1..3600");
            } else if (option("--codec")) {
                if (value == "h264")
                    parsed.codec = VideoCodec::H264;
                else if (value == "hevc")
                    parsed.codec = VideoCodec::Hevc;
                else if (value == "mjpeg")
                    parsed.codec = VideoCodec::Mjpeg;
                else if (value == "mpeg4")
                    parsed.codec = VideoCodec::Mpeg4;
                else
                    invalid("h264, hevc, mjpeg or mpeg4");
            } else if (option("--container")) {
                if (value == "mp4")
                    parsed.container = ContainerFormat::Mp4;
                else if (value == "mkv")
                    parsed.container = ContainerFormat::Matroska;
                else if (value == "ts")
                    parsed.container = ContainerFormat::MpegTs;
                else if (value == "avi")
                    parsed.container = ContainerFormat::Avi;
                else
                    invalid("mp4, mkv, ts or avi");
            } else if (option("--motion")) {
                int second = 0;
                if (!parseTimeOfDay(value, second))
                    invalid("a time HH:MM:SS");
                parsed.motionSecond = second;
            } else if (option("--types")) {
                if (!parseTypes(value, parsed.types))
                    invalid("a comma list of M, S, A, D");
            } else if (option("--jobs")) {
                if (!parseInt(value, 1, 256, parsed.jobs))
                    invalid("a number 1..256");
            } else {
                error = "unknown option '" + std::string(argv[i]) + "'";
                return ParseResult::Error;
            }
        } catch (ParseResult result) {
            return result;
        }
    }

    if (parsed.codec == VideoCodec::Mjpeg && parsed.container == ContainerFormat::MpegTs) {
        error = "MPEG-TS cannot carry MJPEG; use mp4, mkv or avi";
        return ParseResult::Error;
    }
    if (parsed.outDir.empty()) {
        error = "--out DIR is required";
        return ParseResult::Error;
    }
    if (dayCount > 0 && days.size() > 1) {
        error = "--days goes with at most one --day";
        return ParseResult::Error;
    }
    if (days.empty())
        days.push_back(kDefaultDay);
    if (dayCount > 0) {
        const CivilDate first = days.front();
        days.clear();
        for (int d = 0; d < dayCount; ++d)
            days.push_back(addDays(first, d));
    }
    if (!toGiven)
        parsed.toSecond = (parsed.fromSecond + kDefaultWindowSeconds) % kSecondsPerDay;
    if (parsed.toSecond == parsed.fromSecond) {
        error = "--to equals --from: the recording window is empty";
        return ParseResult::Error;
    }
    parsed.days = std::move(days);
    if (parsed.jobs == 0)
        parsed.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    options = std::move(parsed);
    return ParseResult::Ok;
}

std::string channelName(int channel) {
    char name[8];
    std::snprintf(name, sizeof name, "CH%02d", channel);
    return name;
}

const char* containerExtension(ContainerFormat container) {
    switch (container) {
    case ContainerFormat::Mp4: return "mp4";
    case ContainerFormat::Matroska: return "mkv";
    case ContainerFormat::MpegTs: return "ts";
    case ContainerFormat::Avi: return "avi";
    case ContainerFormat::None: break;
    }
    return "bin";
}

namespace {

int64_t windowEndSecond(const ArchiveOptions& options) {
    return options.toSecond > options.fromSecond ? options.toSecond : options.toSecond + kSecondsPerDay;
}

std::string relativePathOf(const RecordingFile& file, ContainerFormat container) {
    const std::string channel = channelName(file.channel);
    char day[16];
    std::snprintf(day, sizeof day, "%04d%02d%02d", file.beginDay.year, file.beginDay.month, file.beginDay.day);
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

} // namespace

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
                file.durationSeconds = static_cast<int>(std::min<int64_t>(options.fileSeconds, end - begin));
                file.type = options.types.empty() ? 0 : options.types[index % options.types.size()];
                file.beginDay = addDays(day, begin / kSecondsPerDay);
                file.beginSecondOfDay = static_cast<int>(begin % kSecondsPerDay);
                file.relativePath = relativePathOf(file, options.container);
                files.push_back(std::move(file));
            }
        }
    }
    return files;
}

std::optional<int64_t> motionWindowSecond(const ArchiveOptions& options) {
    if (!options.motionSecond)
        return std::nullopt;
    const int64_t second = *options.motionSecond;
    const bool crossesMidnight = options.toSecond <= options.fromSecond;
    if (crossesMidnight && second < options.fromSecond)
        return second + kSecondsPerDay;
    return second;
}

} // namespace mkrec
