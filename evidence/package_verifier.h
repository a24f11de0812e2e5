// `clipexport --verify FOLDER [--trust FINGERPRINT]`: checks an evidence package.
#pragma once

#include <cstdio>
#include <string>

namespace kestrel::evidence {

// Checks the signature of MANIFEST.json against PUBLIC-KEY.txt (and, with a trusted fingerprint, that
// the key is that one), that the manifest names that key, every listed file's size and SHA-256, every
// AVI's trailer, SHA256SUMS against the manifest, and that no listed file is missing and no unlisted
// file was added. One line per file on out and a verdict line; problems reading on err.
// 0: everything verified; 1: something changed, is missing or added, or the manifest is unsigned;
// 2: not a package or unreadable.
int VerifyPackage(const std::string& folder, const std::string& trustedFingerprint, std::FILE* out,
                  std::FILE* err);

}  // namespace kestrel::evidence
