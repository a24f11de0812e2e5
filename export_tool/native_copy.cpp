/*
 * Copies a file byte for byte into a new hidden file beside the destination, hashing each block
 * with SHA-256 as it is read. The copy is then flushed, read back through the same descriptor and
 * compared by length and digest before it gets the final name, which never replaces an existing
 * file. Fd and the local Remove guard tie the descriptors and the temporary file to scope, so each
 * early return closes what is open and unlinks the partial copy. The order is fixed: the temporary
 * file is created before the copy loop, the rename comes only after the read-back check and the
 * close, and the folder is flushed last.
 */
#include "native_copy.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kestrel::export_tool {
namespace {

// Owns one descriptor and closes it on destruction; -1 means none, so a failed open can be wrapped
// and tested with Get.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    // Closes now; false when the close reports an error (a write-back that failed).
    bool Close() {
        // fd_ is cleared before closing, so the destructor never closes the same number a second
        // time, even when close fails.
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Gives two lowercase digits per byte, high nibble first: the byte 0xa7 gives "a7", so a 32-byte
// digest gives 64 characters.
std::string Hex(const unsigned char* bytes, std::size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// A running SHA-256 through OpenSSL's EVP interface (the processor's SHA instructions where present).
class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new()) {
        // ok_ is sticky: once context creation, init or any update fails, later Update and Final
        // calls skip OpenSSL and Final returns an empty string.
        ok_ = context_ != nullptr && EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) == 1;
    }
    ~Sha256() { EVP_MD_CTX_free(context_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Update(const unsigned char* data, std::size_t size) {
        ok_ = ok_ && EVP_DigestUpdate(context_, data, size) == 1;
    }
    // The digest as 64 lowercase hexadecimal digits; empty when the hashing failed.
    std::string Final() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        // A SHA-256 digest must be 32 bytes; any other size counts as a failure.
        ok_ = ok_ && EVP_DigestFinal_ex(context_, digest, &size) == 1 && size == 32;
        return ok_ ? Hex(digest, size) : std::string();
    }

private:
    EVP_MD_CTX* context_;
    bool ok_ = false;
};

std::string Reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Reads up to `size` bytes, retrying interrupted and short reads; -1 on an error.
ssize_t ReadFully(int fd, unsigned char* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        // Bytes already read in this call are dropped along with the error.
        if (n < 0) return -1;
        // End of file: the count so far is returned, and only here can it be less than size.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Writes all size bytes, resuming after partial writes and EINTR; false on any error.
bool WriteFully(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin without progress.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// Example: destination "out/clip.mp4" gives names such as "out/.clip.mp4.partial-0c41f2ad"; a
// destination without a slash puts the file in the current folder.
int CreateTemporaryBeside(const std::string& destination, std::string& name) {
    const std::size_t slash = destination.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : destination.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? destination : destination.substr(slash + 1);
    // libsodium must be initialised before randombytes_random is used; a failure is reported as
    // EIO.
    if (sodium_init() < 0) {
        errno = EIO;
        return -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", randombytes_random());
        name = folder + "." + base + ".partial-" + suffix;
        // O_EXCL makes each attempt either create a new file or fail, and O_NOFOLLOW refuses a
        // symbolic link at that name.
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        // Only a name collision is retried, with a fresh random suffix, up to 100 times; any other
        // open error is returned at once with its errno.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Where the file system cannot rename without
// replacing, a hard link (which never replaces either) is tried, and last a check just before a plain
// rename.
int RenameNoReplace(const std::string& from, const std::string& to) {
    // RENAME_NOREPLACE makes renameat2 fail with EEXIST instead of replacing the target. Only
    // EINVAL or ENOSYS, meaning the flag is unsupported, lead to the fallbacks; any other errno is
    // returned as is.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // link fails with EEXIST when the target exists. On success the old name is unlinked, and a
    // failure of that unlink is not reported.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    struct stat info {};
    // Any link error other than EEXIST reaches this check.
    if (::lstat(to.c_str(), &info) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The result keeps the outcome's default until the temporary file exists, then stays Failed until
// every check has passed.
FormatOutcome NativeCopy(const std::string& source, const std::string& destination,
                         const FormatControl& control) {
    FormatOutcome outcome;
    // Without a stopped callback the copy cannot be stopped.
    const auto stopped = [&control] { return control.stopped && control.stopped(); };
    struct stat info {};
    // lstat also finds a dangling symbolic link at the destination, which counts as existing.
    if (::lstat(destination.c_str(), &info) == 0) {
        outcome.error = destination + " exists already";
        return outcome;
    }
    // O_NOFOLLOW makes a source that is a symbolic link fail to open.
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (in.Get() < 0) {
        outcome.error = Reason("cannot open " + source, errno);
        return outcome;
    }
    // Devices, pipes and folders are refused before any file is created.
    if (::fstat(in.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        outcome.error = source + " is not a regular file";
        return outcome;
    }
    ::posix_fadvise(in.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    std::string temporary;
    Fd out(CreateTemporaryBeside(destination, temporary));
    if (out.Get() < 0) {
        outcome.error = Reason("cannot create a file beside " + destination, errno);
        return outcome;
    }
    // From here on every way out but the rename removes the temporary file.
    struct Remove {
        // Holds a reference to temporary, which outlives the guard; keep is set only after the
        // rename has moved the file to its final name.
        const std::string& path;
        bool keep = false;
        ~Remove() {
            if (!keep) ::unlink(path.c_str());
        }
    } remove{temporary};

    // Every later return that is neither a stop nor the success leaves Failed, with the reason in
    // error.
    outcome.result = FormatResult::Failed;
    std::vector<unsigned char> block(kNativeCopyBlock);
    Sha256 sourceHash;
    std::uint64_t copied = 0;
    // Progress starts at 0, then reports the running byte count after each written block.
    if (control.progress) control.progress(0);
    for (;;) {
        // A stop is seen only between blocks, so the block in progress is finished first.
        if (stopped()) {
            outcome.result = FormatResult::Stopped;
            return outcome;
        }
        const ssize_t got = ReadFully(in.Get(), block.data(), block.size());
        if (got < 0) {
            outcome.error = Reason("cannot read " + source, errno);
            return outcome;
        }
        if (got == 0) break;
        // The source digest is taken from the bytes as read, before they are written, so the
        // read-back compares the copy against the source's own bytes.
        sourceHash.Update(block.data(), static_cast<std::size_t>(got));
        if (!WriteFully(out.Get(), block.data(), static_cast<std::size_t>(got))) {
            outcome.error = Reason("cannot write beside " + destination, errno);
            return outcome;
        }
        copied += static_cast<std::uint64_t>(got);
        if (control.progress) control.progress(copied);
    }
    const std::string sourceSha = sourceHash.Final();
    if (sourceSha.empty()) {
        outcome.error = "cannot compute SHA-256";
        return outcome;
    }

    // On the disk before it is read back and named.
    if (::fsync(out.Get()) != 0) {
        outcome.error = Reason("cannot flush the copy of " + source, errno);
        return outcome;
    }
    // The read-back uses the same read-write descriptor, rewound to the start.
    if (::lseek(out.Get(), 0, SEEK_SET) != 0) {
        outcome.error = Reason("cannot read back the copy of " + source, errno);
        return outcome;
    }
    Sha256 copyHash;
    std::uint64_t readBack = 0;
    for (;;) {
        if (stopped()) {
            outcome.result = FormatResult::Stopped;
            return outcome;
        }
        const ssize_t got = ReadFully(out.Get(), block.data(), block.size());
        if (got < 0) {
            outcome.error = Reason("cannot read back the copy of " + source, errno);
            return outcome;
        }
        if (got == 0) break;
        copyHash.Update(block.data(), static_cast<std::size_t>(got));
        readBack += static_cast<std::uint64_t>(got);
    }
    // Both the byte count and the digest must match the source pass.
    if (readBack != copied || copyHash.Final() != sourceSha) {
        outcome.error = "the copy of " + source + " differs from it when read back";
        return outcome;
    }
    // Closing before the rename lets a delayed write error surface while the file still has its
    // temporary name and can be removed.
    if (!out.Close()) {
        outcome.error = Reason("cannot close the copy of " + source, errno);
        return outcome;
    }
    if (const int error = RenameNoReplace(temporary, destination); error != 0) {
        // EEXIST means another file took the name during the copy; that file stays in place and
        // the temporary copy is removed.
        outcome.error = error == EEXIST ? destination + " appeared during the copy; it is kept"
                                        : Reason("cannot name the copy " + destination, error);
        return outcome;
    }
    remove.keep = true;
    // The new name on the disk as well.
    const std::size_t slash = destination.rfind('/');
    Fd folder(::open(slash == std::string::npos ? "." : destination.substr(0, slash + 1).c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Flushing the folder records the rename on the disk; a folder that cannot be opened or
    // flushed does not change the Complete result.
    if (folder.Get() >= 0) ::fsync(folder.Get());
    outcome.result = FormatResult::Complete;
    outcome.written = true;
    outcome.sourceSha256 = sourceSha;
    return outcome;
}

}  // namespace kestrel::export_tool
