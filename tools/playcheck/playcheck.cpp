/*
 * Plays one recording from a record-source plug-in into an offscreen surface and prints one JSON
 * line per presented picture. parseArguments fills Options, and run loads and opens the plug-in
 * through the global PpiTable, collects the day's recordings into DayItems and picks one. It then
 * drives a PlayChannel whose present callback lands in CheckSurface, which reads the picture's
 * barcode, records the tick and prints. The channel's record-end handler and the main thread share
 * `direction` under endMutex. The main thread waits on the condition variable until that
 * notification or the time limit, then prints a summary.
 */
#include "playcheck.h"

#include <barcode.h>
#include <dplay.h>
#include <play_channel.h>
#include <ppi_table.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace playcheck {

namespace {

// The trailing %c makes sscanf return 4 when anything follows the seconds, so only a bare H:M:S is
// accepted.
bool parseTime(std::string_view text, int& secondsOfDay) {
    int h = 0, m = 0, s = 0;
    char tail = 0;
    if (std::sscanf(std::string(text).c_str(), "%d:%d:%d%c", &h, &m, &s, &tail) != 3 || h < 0 || h > 23 ||
        m < 0 || m > 59 || s < 0 || s > 59)
        return false;
    // Example: "07:30:05" gives (7*60+30)*60+5 = 27005.
    secondsOfDay = (h * 60 + m) * 60 + s;
    return true;
}

// Same trailing-character check as parseTime; the day is checked only against 1..31.
bool parseDay(std::string_view text, SystemTime& day) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (std::sscanf(std::string(text).c_str(), "%d-%d-%d%c", &y, &m, &d, &tail) != 3 || y < 1970 ||
        y > 9999 || m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    // Only year, month and day are set; every other field stays zero.
    day = SystemTime{
        static_cast<uint16_t>(y), static_cast<uint16_t>(m), 0, static_cast<uint16_t>(d), 0, 0, 0, 0};
    return true;
}

// One recording of the day, with begin and end in seconds of the day; the date part of the
// plug-in's times is dropped.
struct DayItem {
    std::string path;
    int begin = 0;
    int end = 0;
};

// EnumDayRecord callback; context is the vector of DayItem. Entries without a path are not stored,
// and every call returns 1.
int32_t collectItem(void* context, uint32_t, const char* path, SystemTime* begin, SystemTime* end) {
    auto* items = static_cast<std::vector<DayItem>*>(context);
    if (path)
        items->push_back({path, (begin->hour * 60 + begin->minute) * 60 + begin->second,
                          (end->hour * 60 + end->minute) * 60 + end->second});
    return 1;
}

// Example: 27005 gives "07:30:05" (27005/3600 = 7, 27005/60%60 = 30, 27005%60 = 5).
std::string clockText(int secondsOfDay) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", secondsOfDay / 3600, secondsOfDay / 60 % 60,
                  secondsOfDay % 60);
    return text;
}

// The offscreen surface: reads the barcode of every presented picture and prints it.
class CheckSurface {
public:
    // startTick is the base of the "ms" field of each printed line.
    CheckSurface(int width, int height, FILE* out, uint32_t startTick)
        : width_(width), height_(height), out_(out), startTick_(startTick) {}

    // Hands out this object as the callback context, so it must outlive every use of the returned
    // surface; in run the channel is declared after it and destroyed first.
    DplaySurface surface() { return DplaySurface{this, &CheckSurface::querySize, &CheckSurface::present}; }

    // Takes the same mutex as present so lines from the main thread and the presenting thread
    // never interleave; the flush makes each line visible at once on a pipe.
    void print(const std::string& line) {
        std::lock_guard lock(mutex_);
        std::fprintf(out_, "%s\n", line.c_str());
        std::fflush(out_);
    }

    // Returns a copy under the lock, so the caller can inspect it while present keeps appending.
    std::vector<uint32_t> ticks() {
        std::lock_guard lock(mutex_);
        return ticks_;
    }

private:
    static int32_t querySize(void* context, int32_t* width, int32_t* height) {
        auto* self = static_cast<CheckSurface*>(context);
        *width = self->width_;
        *height = self->height_;
        return 1;
    }

    // The tick is taken before reading the barcode, so the decode time is not part of it. The line
    // is built outside the lock, then the tick is stored and the line printed together under it,
    // keeping ticks_ in printed order.
    static void present(void* context, const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch) {
        auto* self = static_cast<CheckSurface*>(context);
        const uint32_t tick = dplayTickGet();
        const BarcodeReading reading = readBarcode(pixels, width, height, pitch, BarcodePixels::Bgrx32);
        char line[256];
        if (reading.valid)
            std::snprintf(
                line, sizeof line,
                "{\"tick\":%u,\"ms\":%u,\"valid\":true,\"secondsOfDay\":%d,\"time\":\"%s\",\"frame\":%d,"
                "\"channel\":%d}",
                tick, tick - self->startTick_, reading.secondsOfDay, clockText(reading.secondsOfDay).c_str(),
                reading.frame, reading.channel);
        else
            std::snprintf(line, sizeof line, "{\"tick\":%u,\"ms\":%u,\"valid\":false}", tick,
                          tick - self->startTick_);
        std::lock_guard lock(self->mutex_);
        self->ticks_.push_back(tick);
        std::fprintf(self->out_, "%s\n", line);
        std::fflush(self->out_);
    }

    const int width_;
    const int height_;
    FILE* const out_;
    const uint32_t startTick_;
    // Guards ticks_ and every write to out_.
    std::mutex mutex_;
    std::vector<uint32_t> ticks_;
};

// These names are also the accepted --mode values: parseArguments matches its input against them.
const char* modeName(Mode mode) {
    switch (mode) {
        case Mode::Play:
            return "play";
        case Mode::Fast:
            return "fast";
        case Mode::FrameForward:
            return "framefwd";
        case Mode::FrameBackward:
            return "frameback";
        case Mode::FastBackward:
            return "fastback";
        case Mode::None:
            break;
    }
    return "none";
}

}  // namespace

std::string usageText() {
    return R"(Usage: kestrel-playcheck --lib PLUGIN --par TEXT --day YYYY-MM-DD --at HH:MM:SS [options]
Plays one recording of a channel through the record-source plug-in into an offscreen surface and prints
one JSON line per rendered picture: the tick in ms and the time barcode read from the picture.

  --lib PATH        the record-source plug-in library
  --par TEXT        its open parameter (the archive folder for the disk plug-in)
  --channel N       channel number (default 1)
  --day YYYY-MM-DD  the recording day
  --at HH:MM:SS     where to start; the recording that covers it (else the next one) is opened
  --surface WxH     size of the offscreen surface (default 176x144)
  --mode M          play, fast, framefwd, frameback or fastback (default play)
  --speed F         speed factor, 0.1 .. 10 (default 1)
  --seconds S       how long to run (default 5); the run also ends at the end or beginning of the file
  --step-ms MS      time between two frame steps in framefwd and frameback (default 200)
  --help            this text
  --version         the version
The last line is a summary: pictures, mean interval in ms, the notification that ended the run, and
the channel's counts: pictures decoded, late (shown more than 20 ms after due while playing on), frames
skipped undecoded, frames dropped by the decoder, failed cycles.
)";
}

// Every option except --help and -h takes the next argument as its value. A repeated option
// overrides the earlier one, and options not given keep the defaults of Options.
ParseResult parseArguments(int argc, const char* const* argv, Options& options, std::string& error) {
    bool haveDay = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") return ParseResult::Help;
        // Checked before the option name is known, so an unknown option given last reports
        // "missing value of" it.
        if (i + 1 >= argc) {
            error = "missing value of " + std::string(arg);
            return ParseResult::Error;
        }
        const std::string value = argv[++i];
        bool ok = true;
        if (arg == "--lib") {
            options.lib = value;
        } else if (arg == "--par") {
            options.par = value;
        } else if (arg == "--channel") {
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            // An empty value leaves end at the terminator with n = 0, so it fails the range check.
            ok = *end == 0 && n >= 1 && n <= 255;
            options.channel = static_cast<int>(n);
        } else if (arg == "--day") {
            ok = haveDay = parseDay(value, options.day);
        } else if (arg == "--at") {
            ok = parseTime(value, options.atSecondsOfDay);
        } else if (arg == "--surface") {
            int w = 0, h = 0;
            char tail = 0;
            // Example: "176x144" scans 2 values and passes; "176x144px" scans 3 and fails.
            ok = std::sscanf(value.c_str(), "%dx%d%c", &w, &h, &tail) == 2 && w > 0 && h > 0 && w <= 8192 &&
                 h <= 8192;
            options.surfaceWidth = w;
            options.surfaceHeight = h;
        } else if (arg == "--mode") {
            const Mode modes[] = {Mode::Play, Mode::Fast, Mode::FrameForward, Mode::FrameBackward,
                                  Mode::FastBackward};
            // Reset first so a value matching no name leaves None and fails.
            options.mode = Mode::None;
            for (Mode m : modes)
                if (value == modeName(m)) options.mode = m;
            ok = options.mode != Mode::None;
        } else if (arg == "--speed") {
            char* end = nullptr;
            options.speed = std::strtod(value.c_str(), &end);
            // An empty value parses as 0 and a NaN fails every comparison, so both are rejected.
            ok = *end == 0 && options.speed >= 0.1 && options.speed <= 10.0;
        } else if (arg == "--seconds") {
            char* end = nullptr;
            options.seconds = std::strtod(value.c_str(), &end);
            ok = *end == 0 && options.seconds > 0 && options.seconds <= 3600;
        } else if (arg == "--step-ms") {
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            ok = *end == 0 && n >= 1 && n <= 60000;
            options.stepMs = static_cast<int>(n);
        } else {
            error = "unknown option " + std::string(arg);
            return ParseResult::Error;
        }
        if (!ok) {
            error = "bad value of " + std::string(arg) + ": " + value;
            return ParseResult::Error;
        }
    }
    // atSecondsOfDay starts at -1, so it stays negative until --at parses; --par may be omitted
    // and is then empty.
    if (options.lib.empty() || !haveDay || options.atSecondsOfDay < 0) {
        error = "--lib, --day and --at are required";
        return ParseResult::Error;
    }
    return ParseResult::Ok;
}

// Returns 0, or 1 when the plug-in cannot load or open, no recording fits, or opening or seeking
// fails. Each early return after a successful Load unloads the plug-in.
int run(const Options& options, FILE* out) {
    kestrel::PpiTable& table = kestrel::GlobalPpiTable();
    if (!table.Load(options.lib.c_str())) {
        std::fprintf(stderr, "kestrel-playcheck: cannot load the plug-in %s\n", options.lib.c_str());
        return 1;
    }
    if (!table.Open(options.par.c_str())) {
        std::fprintf(stderr, "kestrel-playcheck: the plug-in refused the parameter\n");
        table.Unload();
        return 1;
    }
    std::vector<DayItem> items;
    table.EnumDayRecord(options.channel, options.day.year, options.day.month, options.day.day, collectItem,
                        &items);
    const DayItem* chosen = nullptr;
    // Bounds are inclusive and a later match overwrites an earlier one. Example: 07:00–07:30 and
    // 07:30–08:00 with --at 07:30:00 choose the second.
    for (const DayItem& item : items) {
        if (item.begin <= options.atSecondsOfDay && options.atSecondsOfDay <= item.end) chosen = &item;
    }
    // Only when none covers the time: the first later recording in enumeration order.
    for (const DayItem& item : items) {
        if (!chosen && item.begin > options.atSecondsOfDay) chosen = &item;
    }
    if (!chosen) {
        std::fprintf(stderr, "kestrel-playcheck: channel %d has no recording at or after %s on that day\n",
                     options.channel, clockText(options.atSecondsOfDay).c_str());
        table.Unload();
        return 1;
    }
    // Example: --at 06:50:00 with the next recording beginning at 07:00:00 seeks to 07:00:00.
    const int at = std::max(options.atSecondsOfDay, chosen->begin);

    // Must precede CheckSurface, whose constructor reads dplayTickGet; dplayUnInit follows only
    // after the block has destroyed the channel and the surface.
    dplayInit();
    int exitCode = 0;
    {
        CheckSurface surface(options.surfaceWidth, options.surfaceHeight, out, dplayTickGet());
        std::mutex endMutex;
        std::condition_variable ended;
        // -1 until the record-end handler reports; printed as "notification", so -1 there means
        // the run ended by time or never started.
        int direction = -1;
        // Stays 0 when opening fails, so the summary then shows no pictures.
        size_t pacedCount = 0;
        kestrel::PlayStats stats;

        kestrel::PlayChannel channel;
        channel.SetChannelNumber(options.channel);
        // The handler captures endMutex, direction and ended by reference; all are declared before
        // the channel and outlive it. It notifies after releasing the lock.
        channel.SetRecordEndHandler([&](int32_t d) {
            {
                std::lock_guard lock(endMutex);
                direction = d;
            }
            ended.notify_all();
        });
        const DplaySurface s = surface.surface();
        std::string escaped;
        // Backslash-escapes quotes and backslashes so the path fits inside a JSON string.
        for (char c : chosen->path) {
            if (c == '"' || c == '\\') escaped += '\\';
            escaped += c;
        }
        surface.print("{\"event\":\"open\",\"path\":\"" + escaped + "\",\"mode\":\"" +
                      modeName(options.mode) + "\"}");
        // Example: at = 27005 gives 07:30:05 on the chosen day.
        const SystemTime time{options.day.year,
                              options.day.month,
                              0,
                              options.day.day,
                              static_cast<uint16_t>(at / 3600),
                              static_cast<uint16_t>(at / 60 % 60),
                              static_cast<uint16_t>(at % 60),
                              0};
        if (!channel.Create(&s) || !channel.OpenFile(chosen->path.c_str()) || !channel.SeekToTime(time)) {
            std::fprintf(stderr, "kestrel-playcheck: cannot open or seek %s\n", chosen->path.c_str());
            exitCode = 1;
        } else {
            // Set before any mode command is issued.
            channel.SetSpeed(options.speed);
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::duration<double>(options.seconds);
            // The seek shows the frame at the time; the mode starts from there.
            for (int i = 0; i < 200 && surface.ticks().empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // By now the seek picture has arrived or about one second (200 waits of 5 ms) has
            // passed.
            const bool stepping = options.mode == Mode::FrameForward || options.mode == Mode::FrameBackward;
            // Play, Fast and FastBackward take one command here; the stepping modes issue theirs
            // in the loop below.
            switch (options.mode) {
                case Mode::Play:
                    channel.Play();
                    break;
                case Mode::Fast:
                    channel.FastForward();
                    break;
                case Mode::FastBackward:
                    channel.FastBackward();
                    break;
                default:
                    break;
            }
            std::unique_lock lock(endMutex);
            // In stepping modes each pass steps once and then waits stepMs, cut short by the end
            // notification. Example: 5 seconds at 200 ms gives about 25 steps.
            while (direction < 0 && std::chrono::steady_clock::now() < until) {
                if (stepping) {
                    // Released around the step so the end handler is never kept waiting on
                    // endMutex while the step runs.
                    lock.unlock();
                    if (options.mode == Mode::FrameForward)
                        channel.FrameForward();
                    else
                        channel.FrameBackward();
                    lock.lock();
                    ended.wait_for(lock, std::chrono::milliseconds(options.stepMs),
                                   [&] { return direction >= 0; });
                } else {
                    // Returns at the deadline or on the notification, and the loop condition then
                    // ends the loop.
                    ended.wait_until(lock, until, [&] { return direction >= 0; });
                }
            }
            lock.unlock();
            // Ending the run cuts a running wait short: the picture it shows then is not paced.
            pacedCount = surface.ticks().size();
            // Read before Destroy, while the channel still exists.
            stats = channel.Stats();
            channel.Destroy();
        }
        std::vector<uint32_t> ticks = surface.ticks();
        // Drops pictures presented after pacedCount was taken, such as during Destroy.
        ticks.resize(std::min(ticks.size(), pacedCount));
        // The picture of the seek is not part of the mode's pacing.
        double meanMs = 0;
        // Skips ticks[0], the seek picture, so at least two pictures after it are needed. Example:
        // ticks 100, 140, 180, 220, 260 give (260-140)/3 = 40 ms.
        if (ticks.size() > 2)
            meanMs = static_cast<double>(ticks.back() - ticks[1]) / static_cast<double>(ticks.size() - 2);
        char summary[320];
        std::snprintf(
            summary, sizeof summary,
            "{\"summary\":true,\"mode\":\"%s\",\"speed\":%g,\"pictures\":%zu,\"meanIntervalMs\":%.2f,"
            "\"notification\":%d,\"decoded\":%llu,\"late\":%llu,\"skipped\":%llu,\"dropped\":%llu,"
            "\"errors\":%llu}",
            modeName(options.mode), options.speed, ticks.size(), meanMs, direction,
            static_cast<unsigned long long>(stats.pictures), static_cast<unsigned long long>(stats.late),
            static_cast<unsigned long long>(stats.skipped), static_cast<unsigned long long>(stats.dropped),
            static_cast<unsigned long long>(stats.errors));
        // Printed even when opening failed; "pictures" counts the seek picture too.
        surface.print(summary);
    }
    // Runs after the block, so the channel and the surface are already gone; the plug-in is
    // unloaded last.
    dplayUnInit();
    table.Unload();
    return exitCode;
}

}  // namespace playcheck
