// The evidence package reader of `clipexport --verify FOLDER`: MANIFEST.json, its signature, the public
// key, SHA256SUMS and one exported file, each an input piece written into a fresh folder.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_support.h"
#include "manifest.h"
#include "package_verifier.h"
#include "package_writer.h"
#include "signing_key.h"
#include "watermark.h"

namespace {

const char* const kNames[] = {kestrel::evidence::kManifestName, kestrel::evidence::kSignatureName,
                              kestrel::evidence::kPublicKeyName, kestrel::evidence::kSumsName, "1_0800.avi"};

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

kestrel::fuzz::Seeds kestrel::fuzz::MakeSeeds() {
    // A real package of one small exported file, signed by a key made for the seeds, and the same
    // package unsigned.
    Seeds seeds;
    for (bool sign : {true, false}) {
        const std::string folder = PrivateFolder() + (sign ? "/signed" : "/unsigned");
        std::filesystem::create_directories(folder);
        const std::string avi = folder + "/" + kNames[4];
        WriteFile(avi, std::string(64, 'A'));
        kestrel::export_tool::WriteWatermark(avi);
        kestrel::evidence::ExportRequest request;
        request.library = "ppiRecordDisk";
        request.parameter = "/srv/dvr";
        request.channels = {{1, "Gate"}};
        request.span = {1'700'000'000, 1'700'003'600};
        request.format = "avi";
        kestrel::evidence::ProducedFile file;
        file.path = avi;
        file.format = "avi";
        file.channel = {1, "Gate"};
        file.recording = {1'700'000'000, 1'700'000'060};
        file.result = kestrel::evidence::FileResult::Complete;
        kestrel::evidence::SigningOptions signing;
        signing.ownKeyPath = PrivateFolder() + "/seed-key.pem";
        if (!sign) signing.keyFile = PrivateFolder() + "/missing-key.pem";
        kestrel::evidence::WritePackage(folder, request, {file}, signing);
        std::string seed;
        for (const char* name : kNames) seed += PieceBytes(ReadAll(folder + "/" + name));
        seeds.push_back(seed);
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    const std::string folder = kestrel::fuzz::PrivateFolder() + "/package";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    kestrel::fuzz::InputReader in(data, size);
    for (const char* name : kNames) {
        // A piece that is absent (the input ended) leaves its file out.
        if (in.AtEnd()) break;
        kestrel::fuzz::WriteFile(folder + "/" + name, in.Piece());
    }
    const std::string rest = in.Rest();
    const std::string trusted = !rest.empty() && (rest[0] & 1) ? rest.substr(1, 80) : std::string();
    (void)kestrel::evidence::VerifyPackage(folder, trusted, sink, sink);
    (void)kestrel::evidence::ParsePublicKeyPem(rest);
    (void)kestrel::evidence::NormaliseFingerprint(rest);
    return 0;
}
