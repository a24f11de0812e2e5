// The snapshot settings file: SnapshotSettings::FromBytes of any bytes, and its round trip.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "snapshot_settings.h"

kestrel::fuzz::Seeds kestrel::fuzz::MakeSeeds() {
    kestrel::SnapshotSettings settings;
    settings.SetFolder("/home/user/Pictures/snapshots");
    const auto bytes = settings.ToBytes();
    const std::string full(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {full, full.substr(0, 100), std::string(kestrel::SnapshotSettings::kFileSize, '\xff'), ""};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kestrel::SnapshotSettings settings = kestrel::SnapshotSettings::FromBytes(data, size);
    if (std::memchr(settings.folder.data(), 0, settings.folder.size()) == nullptr) std::abort();
    const auto bytes = settings.ToBytes();
    // What was read writes back to the same record.
    if (!(kestrel::SnapshotSettings::FromBytes(bytes.data(), bytes.size()) == settings)) std::abort();
    return 0;
}
