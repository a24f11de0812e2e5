// Evidence packages: written from small files, checked with the test's own libsodium code, sha256sum
// and openssl, and through the package verifier on a table of changes.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "decoder_environment.h"
#include "evidence_commands.h"
#include "manifest.h"
#include "package_verifier.h"
#include "package_writer.h"
#include "scoped_env.h"
#include "sha256.h"
#include "signing_key.h"
#include "temp_folder.h"
#include "watermark.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrel::evidence;
using kestrel::test::ChildOptions;
using kestrel::test::RunProgram;

constexpr std::int64_t kDay = 1781049600;  // 2026-06-10T00:00:00Z

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Bytes(std::size_t count, unsigned seed) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 17 + i / 7) & 0xff);
    return bytes;
}

QJsonObject ReadManifest(const fs::path& folder) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(folder / kManifestName))).object();
}

// A produced file (built field by field: GCC 12 warns about nested aggregates in initializer lists).
ProducedFile Produced(std::string path, std::string format, Channel channel, Span recording,
                      std::string source, FileResult result, std::string reason = {}) {
    ProducedFile file;
    file.path = std::move(path);
    file.format = std::move(format);
    file.channel = std::move(channel);
    file.recording = recording;
    file.sourcePath = std::move(source);
    file.result = result;
    file.reason = std::move(reason);
    return file;
}

struct Verified {
    int exit = -1;
    std::string out;
};

Verified Verify(const fs::path& folder, const std::string& trust = {}) {
    char* outText = nullptr;
    std::size_t outSize = 0;
    std::FILE* out = open_memstream(&outText, &outSize);
    std::FILE* err = std::fopen("/dev/null", "w");
    Verified result;
    result.exit = VerifyPackage(folder.string(), trust, out, err);
    std::fclose(out);
    std::fclose(err);
    result.out.assign(outText, outSize);
    std::free(outText);
    return result;
}

kestrel::test::ProgramResult Shell(const std::string& script, const fs::path& folder) {
    return RunProgram(
        {"sh", "-c", script, "sh", folder.string()},
        ChildOptions().SearchPath().Out(kestrel::test::Stream::Capture).Err(kestrel::test::Stream::Capture),
        std::chrono::seconds(30));
}

// A package of three small recordings of two channels on one day, and one failed recording.
class Package {
public:
    explicit Package(const fs::path& root) : folder(root / "package"), keyPath(root / "keys" / "own.pem") {
        fs::create_directories(folder);
        fs::create_directories(root / "sources");
        source = root / "sources" / "ch01_0800.dav";
        WriteFile(source, Bytes(4096, 1));
        fs::copy_file(source, folder / "ch01_0800.dav");
        WriteFile(folder / "ch02 0900.mp4", Bytes(3000, 2));
        WriteFile(folder / "ch01_1000.avi", std::string("RIFF") + Bytes(5000, 3));
        EXPECT_EQ(kestrel::export_tool::WriteWatermark((folder / "ch01_1000.avi").string()), 1);
        library = root / "sources" / "libppiTest.so";
        WriteFile(library, "plug-in bytes");

        request.toolVersion = "9.8.7";
        request.library = library.string();
        request.parameter = "rtsp://admin:hunter2@10.0.0.5/ch";
        request.channels = {{1, "Gate"}, {2, "Yard"}};
        request.span = {kDay + 8 * 3600, kDay + 12 * 3600};
        request.format = "native";
        request.started = kDay + 13 * 3600;
        request.finished = request.started + 42;
        files = {
            Produced((folder / "ch01_0800.dav").string(), "native", {1, "Gate"},
                     {kDay + 8 * 3600, kDay + 9 * 3600}, source.string(), FileResult::Complete),
            Produced((folder / "ch02 0900.mp4").string(), "native", {2, "Yard"},
                     {kDay + 9 * 3600, kDay + 10 * 3600}, source.string(), FileResult::Complete),
            Produced((folder / "ch01_1000.avi").string(), "avi", {1, "Gate"},
                     {kDay + 10 * 3600, kDay + 11 * 3600}, source.string(), FileResult::Partial,
                     "stopped part-way"),
            Produced("", "native", {2, "Yard"}, {kDay + 11 * 3600, kDay + 12 * 3600},
                     "/nowhere/ch02_1100.dav", FileResult::Failed, "the source cannot be opened"),
        };
    }

    PackageResult Write(const std::string& keyFile = {}) {
        return WritePackage(folder.string(), request, files, SigningOptions{keyFile, keyPath.string()});
    }

    fs::path folder;
    fs::path keyPath;
    fs::path source;
    fs::path library;
    ExportRequest request;
    std::vector<ProducedFile> files;
};

TEST(EvidencePackage, SignedPackageIsCheckedByLibsodiumSha256sumAndOpenssl) {
    kestrel::test::TempFolder root;
    Package package(root.Path());
    const PackageResult written = package.Write();
    ASSERT_TRUE(written.written) << written.problem;
    EXPECT_TRUE(written.isSigned);
    EXPECT_TRUE(written.keyCreated);

    struct stat info {};
    ASSERT_EQ(::stat(package.keyPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(package.keyPath.parent_path()), fs::directory_iterator()),
              1)
        << "a temporary key file was left";
    for (const auto& entry : fs::directory_iterator(package.folder))
        EXPECT_EQ(ReadFile(entry.path()).find("PRIVATE KEY"), std::string::npos) << entry.path();

    // The signature, checked with libsodium directly: the key is the last 32 bytes of the PEM block.
    const std::string publicText = ReadFile(package.folder / kPublicKeyName);
    const std::size_t begin = publicText.find("-----BEGIN PUBLIC KEY-----\n");
    const std::size_t end = publicText.find("\n-----END PUBLIC KEY-----");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string base64 = publicText.substr(begin + 27, end - begin - 27);
    unsigned char der[64];
    std::size_t derLength = 0;
    ASSERT_EQ(sodium_base642bin(der, sizeof der, base64.data(), base64.size(), nullptr, &derLength, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    ASSERT_EQ(derLength, 44u);
    const std::string manifestText = ReadFile(package.folder / kManifestName);
    const std::string signature = ReadFile(package.folder / kSignatureName);
    ASSERT_EQ(signature.size(), 64u);
    EXPECT_EQ(crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                          reinterpret_cast<const unsigned char*>(manifestText.data()),
                                          manifestText.size(), der + 12),
              0);
    unsigned char digest[32];
    crypto_hash_sha256(digest, der + 12, 32);
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    EXPECT_EQ(written.fingerprint, hex);
    EXPECT_NE(publicText.find(std::string("Fingerprint (SHA-256 of the raw 32-byte key): ") + hex),
              std::string::npos);

    // The documented commands with standard tools alone.
    const auto sums = Shell("cd \"$1\" && sha256sum -c --strict SHA256SUMS", package.folder);
    EXPECT_EQ(sums.exitCode, 0) << sums.out << sums.err;
    EXPECT_NE(sums.out.find("ch02 0900.mp4: OK"), std::string::npos) << sums.out;
    const auto openssl = Shell(
        "cd \"$1\" && openssl pkeyutl -verify -pubin -inkey PUBLIC-KEY.txt -rawin -in MANIFEST.json "
        "-sigfile MANIFEST.json.sig",
        package.folder);
    EXPECT_EQ(openssl.exitCode, 0) << openssl.out << openssl.err;
    EXPECT_NE(openssl.out.find("Signature Verified Successfully"), std::string::npos) << openssl.out;
    const auto fingerprint =
        Shell("openssl pkey -pubin -in \"$1\"/PUBLIC-KEY.txt -outform DER | tail -c 32 | sha256sum",
              package.folder);
    EXPECT_EQ(fingerprint.out.substr(0, 64), written.fingerprint) << fingerprint.err;

    // What the manifest states.
    const QJsonObject manifest = ReadManifest(package.folder);
    EXPECT_EQ(manifest["tool"].toObject()["version"].toString(), "9.8.7");
    EXPECT_FALSE(manifest["host"].toString().isEmpty());
    EXPECT_FALSE(manifest["user"].toString().isEmpty());
    const QJsonObject source = manifest["recordSource"].toObject();
    EXPECT_EQ(source["library"].toString(), "libppiTest.so");
    EXPECT_EQ(source["librarySha256"].toString().toStdString(),
              kestrel::evidence::Sha256Hex("plug-in bytes"));
    EXPECT_EQ(source["parameter"].toString(), "rtsp://admin:(removed)@10.0.0.5/ch");
    EXPECT_EQ(manifestText.find("hunter2"), std::string::npos);
    EXPECT_EQ(manifest["signature"].toObject()["publicKeyFingerprint"].toString().toStdString(),
              written.fingerprint);
    const QJsonArray list = manifest["files"].toArray();
    ASSERT_EQ(list.size(), 4);
    const QJsonObject native = list[0].toObject();
    EXPECT_EQ(native["name"].toString(), "ch01_0800.dav");
    EXPECT_EQ(native["size"].toInt(), 4096);
    EXPECT_EQ(native["sha256"], native["sourceSha256"]);
    EXPECT_EQ(native["recordingBegin"].toObject()["utc"].toString(), "2026-06-10T08:00:00Z");
    EXPECT_EQ(list[2].toObject()["result"].toString(), "partial");
    EXPECT_EQ(list[2].toObject()["reason"].toString(), "stopped part-way");
    const QJsonObject failed = list[3].toObject();
    EXPECT_EQ(failed["result"].toString(), "failed");
    EXPECT_FALSE(failed.contains("name"));
    EXPECT_TRUE(failed["sourceSha256"].isNull());

    // Our verifier agrees, and a second export into the same folder never replaces the package.
    const Verified verified =
        Verify(package.folder, "  " + written.fingerprint.substr(0, 8) + ":" + written.fingerprint.substr(8));
    EXPECT_EQ(verified.exit, 0) << verified.out;
    EXPECT_NE(verified.out.find("ch01_1000.avi: ok, trailer ok"), std::string::npos) << verified.out;
    EXPECT_NE(verified.out.find("verdict: verified: 3 files"), std::string::npos) << verified.out;
    const PackageResult again = package.Write();
    EXPECT_FALSE(again.written);
    EXPECT_EQ(ReadFile(package.folder / kManifestName), manifestText);
    EXPECT_FALSE(package.Write().keyCreated);
}

TEST(EvidencePackage, EveryChangeIsNamedAndFails) {
    kestrel::test::TempFolder root;
    Package package(root.Path());
    ASSERT_TRUE(package.Write().written);
    const fs::path pristine = package.folder;
    const SigningKey other(reinterpret_cast<const unsigned char*>("another key's seed, 32 bytes...."));

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        const char* line;
        std::string trust;
    };
    const auto flipByte = [](const fs::path& file, std::size_t at) {
        std::string bytes = ReadFile(file);
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        WriteFile(file, bytes);
    };
    const std::vector<Case> cases = {
        {"one byte of a native file", [&](const fs::path& f) { flipByte(f / "ch01_0800.dav", 1000); },
         "ch01_0800.dav: changed: its SHA-256 differs", ""},
        {"one byte of the AVI", [&](const fs::path& f) { flipByte(f / "ch01_1000.avi", 8); },
         "ch01_1000.avi: changed: its SHA-256 differs", ""},
        {"a file cut short", [](const fs::path& f) { fs::resize_file(f / "ch02 0900.mp4", 2999); },
         "ch02 0900.mp4: changed: 2999 bytes, the manifest says 3000", ""},
        {"a file removed", [](const fs::path& f) { fs::remove(f / "ch02 0900.mp4"); },
         "ch02 0900.mp4: missing", ""},
        {"a file added", [](const fs::path& f) { WriteFile(f / "later.txt", "x"); },
         "later.txt: not listed in the manifest", ""},
        {"a file added in a subfolder",
         [](const fs::path& f) {
             fs::create_directory(f / "more");
             WriteFile(f / "more" / "x.dav", "x");
         },
         "more/x.dav: not listed in the manifest", ""},
        {"the manifest edited",
         [](const fs::path& f) {
             std::string text = ReadFile(f / kManifestName);
             text.replace(text.find("\"Yard\""), 6, "\"Yarn\"");
             WriteFile(f / kManifestName, text);
         },
         "MANIFEST.json: signature does not match", ""},
        {"the signature from another key",
         [&](const fs::path& f) { WriteFile(f / kSignatureName, other.Sign(ReadFile(f / kManifestName))); },
         "MANIFEST.json: signature does not match", ""},
        {"the key and signature replaced by another's",
         [&](const fs::path& f) {
             WriteFile(f / kSignatureName, other.Sign(ReadFile(f / kManifestName)));
             WriteFile(f / kPublicKeyName, PublicKeyPem(other.Public()));
         },
         "PUBLIC-KEY.txt: is not the key the manifest names", ""},
        {"the signature removed", [](const fs::path& f) { fs::remove(f / kSignatureName); },
         "MANIFEST.json.sig: missing", ""},
        {"SHA256SUMS edited",
         [](const fs::path& f) { WriteFile(f / kSumsName, ReadFile(f / kSumsName) + "\n"); },
         "SHA256SUMS: differs from the manifest", ""},
        {"--trust with a wrong fingerprint", [](const fs::path&) {}, "is not the trusted key",
         std::string(64, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path copy = root.Path() / "copy";
        fs::remove_all(copy);
        fs::copy(pristine, copy, fs::copy_options::recursive);
        ASSERT_EQ(Verify(copy).exit, 0);
        c.change(copy);
        const Verified verified = Verify(copy, c.trust);
        EXPECT_EQ(verified.exit, 1) << verified.out;
        EXPECT_NE(verified.out.find(c.line), std::string::npos) << verified.out;
        EXPECT_NE(verified.out.find("verdict: NOT VERIFIED"), std::string::npos) << verified.out;
    }

    // The same through the program, beside the unchanged --verify FILE.
    const std::string program = kestrel::test::BinFile("clipexport");
    const ChildOptions capture =
        ChildOptions().Out(kestrel::test::Stream::Capture).Err(kestrel::test::Stream::Capture);
    EXPECT_EQ(RunProgram({program, "--verify", pristine.string()}, capture).exitCode, 0);
    EXPECT_EQ(RunProgram({program, "--verify", pristine.string(), "--trust", std::string(64, 'a')}, capture)
                  .exitCode,
              1);
    std::FILE* null = std::fopen("/dev/null", "w");
    EXPECT_EQ(RunPackageVerify({"--trust", "xyz", pristine.string()}, null, null), 2);
    EXPECT_EQ(RunPackageVerify({pristine.string(), "--trust"}, null, null), 2);
    EXPECT_EQ(RunPackageVerify({(root.Path() / "sources").string()}, null, null), 2) << "no manifest";
    std::fclose(null);
    const auto file = RunProgram({program, "--verify", (pristine / "ch01_1000.avi").string()}, capture);
    EXPECT_EQ(file.exitCode, 0);
    EXPECT_NE(file.out.find("ch01_1000.avi: ok"), std::string::npos) << file.out;
}

TEST(EvidencePackage, WithoutAUsableKeyThePackageIsUnsignedAndSaysSo) {
    kestrel::test::TempFolder root;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"missing", [](const fs::path&) {}, "cannot open the key file"},
        {"readable by others",
         [](const fs::path& key) {
             WriteFile(key, ReadFile(key.parent_path() / "good.pem"));
             fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
         },
         "mode 0600"},
        {"not a key",
         [](const fs::path& key) {
             WriteFile(key, "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
             fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
         },
         "holds no Ed25519 private key"},
    };
    fs::create_directories(root.Path() / "keys");
    ASSERT_NE(LoadOrCreateKey((root.Path() / "keys" / "good.pem").string()).key, nullptr);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path base = root.Path() / ("case" + std::to_string(n++));
        fs::create_directories(base);
        Package package(base);
        const fs::path key = root.Path() / "keys" / (std::string(c.name) + ".pem");
        c.prepare(key);
        const std::string keyBefore = fs::exists(key) ? ReadFile(key) : "";
        const PackageResult written = package.Write(key.string());
        ASSERT_TRUE(written.written) << written.problem;
        EXPECT_FALSE(written.isSigned);
        EXPECT_FALSE(fs::exists(package.folder / kSignatureName));
        EXPECT_FALSE(fs::exists(package.folder / kPublicKeyName));
        EXPECT_FALSE(fs::exists(package.keyPath)) << "--key never falls back to the installation's key";
        const QJsonObject signature = ReadManifest(package.folder)["signature"].toObject();
        EXPECT_FALSE(signature["signed"].toBool());
        EXPECT_NE(signature["reason"].toString().toStdString().find(c.reason), std::string::npos)
            << signature["reason"].toString().toStdString();
        if (fs::exists(key)) {
            EXPECT_EQ(ReadFile(key), keyBefore) << "an unusable key is never replaced";
        }
        const Verified verified = Verify(package.folder);
        EXPECT_EQ(verified.exit, 1) << verified.out;
        EXPECT_NE(verified.out.find("MANIFEST.json: not signed"), std::string::npos) << verified.out;
        EXPECT_NE(verified.out.find("3 files match the manifest, but the manifest is unsigned"),
                  std::string::npos)
            << verified.out;
    }

    // The installation's key file, when it exists but is unusable, is kept and the export unsigned.
    Package own(root.Path() / "own");
    fs::create_directories(own.keyPath.parent_path());
    WriteFile(own.keyPath, "garbage");
    fs::permissions(own.keyPath, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(own.Write().isSigned);
    EXPECT_EQ(ReadFile(own.keyPath), "garbage");
}

TEST(EvidencePackage, OrganisationKeyFromOpensslSignsAndKeyInfoShowsIt) {
    kestrel::test::TempFolder root;
    const fs::path key = root.Path() / "org.pem";
    const auto made = Shell("umask 077 && openssl genpkey -algorithm ed25519 -out \"$1\"", key);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto expected = Shell("openssl pkey -in \"$1\" -pubout -outform DER | tail -c 32 | sha256sum", key);
    const std::string fingerprint = expected.out.substr(0, 64);

    Package package(root.Path());
    const PackageResult written = package.Write(key.string());
    EXPECT_TRUE(written.isSigned);
    EXPECT_EQ(written.fingerprint, fingerprint);
    EXPECT_EQ(Verify(package.folder, fingerprint).exit, 0);

    const ChildOptions capture =
        ChildOptions().Out(kestrel::test::Stream::Capture).Err(kestrel::test::Stream::Capture);
    const auto info =
        RunProgram({kestrel::test::BinFile("clipexport"), "--key-info", "--key", key.string()}, capture);
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("fingerprint: " + fingerprint), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("PRIVATE"), std::string::npos);

    // The installation's own key: created by the first --key-info, the same afterwards.
    const fs::path data = root.Path() / "data";
    const ChildOptions withData = ChildOptions(capture).Env({"XDG_DATA_HOME=" + data.string()});
    const auto first = RunProgram({kestrel::test::BinFile("clipexport"), "--key-info"}, withData);
    const auto second = RunProgram({kestrel::test::BinFile("clipexport"), "--key-info"}, withData);
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("(created now)"), std::string::npos) << first.out;
    EXPECT_EQ(second.out.find("(created now)"), std::string::npos) << second.out;
    const auto line = [](const std::string& text) { return text.substr(text.find("fingerprint: ")); };
    EXPECT_EQ(line(first.out), line(second.out));
    EXPECT_TRUE(fs::exists(data / "kestrel" / "evidence-signing-key.pem"));
    std::FILE* null = std::fopen("/dev/null", "w");
    EXPECT_EQ(RunKeyInfo({"--key"}, null, null), 2);
    std::fclose(null);
}

TEST(EvidenceCompleteness, GapsAreAbsentAndFailedFilesAreFailed) {
    ExportRequest request;
    request.channels = {{1, "Gate"}, {2, "Yard"}, {3, "Door"}};
    request.span = {kDay, kDay + 86400};
    const auto file = [](int channel, std::int64_t from, std::int64_t to, FileResult result) {
        return Produced("x", "native", {channel, ""}, {kDay + from, kDay + to}, "", result);
    };
    const std::vector<ProducedFile> files = {
        file(1, 0, 3600, FileResult::Complete),      file(1, 3600, 7200, FileResult::Failed),
        file(1, 10800, 14400, FileResult::Complete), file(1, 14000, 16000, FileResult::Partial),
        file(1, 6000, 6600, FileResult::Complete),   file(3, -600, 600, FileResult::Complete),
        file(3, 86000, 90000, FileResult::Failed),
    };
    const auto span = [](std::int64_t from, std::int64_t to) { return Span{kDay + from, kDay + to}; };
    const std::vector<ChannelCompleteness> list = Completeness(request, files);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].absent, (std::vector<Span>{span(7200, 10800), span(16000, 86400)}));
    EXPECT_EQ(list[0].failed, (std::vector<Span>{span(3600, 6000), span(6600, 7200)}));
    EXPECT_EQ(list[0].partial, (std::vector<Span>{span(14400, 16000)}));
    EXPECT_EQ(list[1].absent, (std::vector<Span>{span(0, 86400)}));
    EXPECT_TRUE(list[1].failed.empty());
    EXPECT_EQ(list[2].absent, (std::vector<Span>{span(600, 86000)}));
    EXPECT_EQ(list[2].failed, (std::vector<Span>{span(86000, 86400)}));
}

TEST(EvidenceTimes, ADaylightSavingDayListsUnambiguousTimes) {
    kestrel::test::ScopedEnv tz("TZ", "Europe/Berlin");
    tzset();
    const std::int64_t fallBack = 1792886400;  // 2026-10-25T00:00:00Z, clocks go back at 01:00Z
    struct Row {
        std::int64_t seconds;
        const char* utc;
        const char* local;
    };
    const Row rows[] = {
        {fallBack + 1800, "2026-10-25T00:30:00Z", "2026-10-25T02:30:00+02:00"},
        {fallBack + 5400, "2026-10-25T01:30:00Z", "2026-10-25T02:30:00+01:00"},
        {1774747800, "2026-03-29T01:30:00Z", "2026-03-29T03:30:00+02:00"},
        {1774744200, "2026-03-29T00:30:00Z", "2026-03-29T01:30:00+01:00"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(UtcText(row.seconds), row.utc);
        EXPECT_EQ(LocalText(row.seconds), row.local);
    }

    // A recording across the repeated hour and the gap after it in the manifest.
    kestrel::test::TempFolder root;
    Package package(root.Path());
    package.request.span = {fallBack, fallBack + 4 * 3600};
    package.files = {Produced((package.folder / "ch01_0800.dav").string(), "native", {1, "Gate"},
                              {fallBack + 1800, fallBack + 5400}, package.source.string(),
                              FileResult::Complete)};
    fs::remove(package.folder / "ch01_1000.avi");
    ASSERT_TRUE(package.Write().written);
    const QJsonObject manifest = ReadManifest(package.folder);
    EXPECT_EQ(manifest["timeZone"].toString(), "Europe/Berlin");
    const QJsonObject entry = manifest["files"].toArray()[0].toObject();
    EXPECT_EQ(entry["recordingBegin"].toObject()["local"].toString(), "2026-10-25T02:30:00+02:00");
    EXPECT_EQ(entry["recordingEnd"].toObject()["local"].toString(), "2026-10-25T02:30:00+01:00");
    const QJsonArray absent = manifest["completeness"].toArray()[0].toObject()["absent"].toArray();
    ASSERT_EQ(absent.size(), 2);
    EXPECT_EQ(absent[1].toObject()["begin"].toObject()["local"].toString(), "2026-10-25T02:30:00+01:00");
    EXPECT_EQ(absent[1].toObject()["end"].toObject()["local"].toString(), "2026-10-25T05:00:00+01:00");
    tz.Restore();
    tzset();
}

TEST(EvidenceManifest, PasswordsAreRemovedFromTheParameter) {
    struct Row {
        const char* given;
        const char* written;
        bool removed;
    };
    const Row rows[] = {
        {"/srv/recordings/site 4", "/srv/recordings/site 4", false},
        {"rtsp://admin:s3cret@10.1.2.3:554/live", "rtsp://admin:(removed)@10.1.2.3:554/live", true},
        {"host=10.1.2.3;user=op;password=abc;port=37777",
         "host=10.1.2.3;user=op;password=(removed);port=37777", true},
        {"ip=dvr&PWD=x1&ch=4", "ip=dvr&PWD=(removed)&ch=4", true},
        {"user: op, Passwort: 'a b c'", "user: op, Passwort: (removed)", true},
        {"api_key=ZZZ token:QQQ", "api_key=(removed) token:(removed)", true},
        {"http://cam.local/path", "http://cam.local/path", false},
    };
    for (const Row& row : rows) {
        bool removed = false;
        EXPECT_EQ(RemovePasswords(row.given, &removed), row.written) << row.given;
        EXPECT_EQ(removed, row.removed) << row.given;
    }
}

}  // namespace
