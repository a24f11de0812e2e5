// The disk plug-in's recording names: `<channel>_<yyyymmdd>_<hhmmss>[_<type>].<ext>`, and the wall-clock
// arithmetic behind them.
#include <cstdlib>

#include "fuzz_support.h"
#include "record_name.h"

using namespace kestrel::disk;

kestrel::fuzz::Seeds kestrel::fuzz::MakeSeeds() {
    return {"1_20260317_081500.mp4",     "12_20261231_235959_M.avi", "3_19700101_000000_A.h264",
            "cam 7_20240229_120000.mkv", "1_20230229_120000.mp4",    "_20260101_000000.mp4",
            "1_2026011_000000.mp4"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const std::optional<RecordName> name = parseRecordName(text)) {
        // A name that parses names a real instant, and its calendar fields give that instant back.
        const SystemTime time = systemTimeFromWall(name->begin);
        const std::optional<WallMs> again = wallFromSystemTime(time);
        if (!again || *again != name->begin) std::abort();
        (void)dateKeyOf(name->begin);
        if (secondOfDay(name->begin) >= 86400) std::abort();
    }
    // The calendar arithmetic on any fields: nothing or an instant whose fields are the same.
    kestrel::fuzz::InputReader in(data, size);
    const auto field = [&in] { return int(int16_t(in.U16())); };
    const int year = field(), month = field(), day = field(), hour = field(), minute = field(),
              second = field();
    const int ms = field();
    if (const std::optional<WallMs> wall = makeWallMs(year, month, day, hour, minute, second, ms)) {
        const SystemTime back = systemTimeFromWall(*wall);
        if (back.year != year || back.month != month || back.day != day || back.hour != hour ||
            back.minute != minute || back.second != second || back.milliseconds != ms)
            std::abort();
    }
    return 0;
}
