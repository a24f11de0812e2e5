// Turns the files an export wrote into an evidence package: SHA256SUMS, PUBLIC-KEY.txt, MANIFEST.json
// (written last among the data) and its detached signature MANIFEST.json.sig. The export window and the
// batch command call WritePackage once, after their last file.
#pragma once

#include <string>
#include <vector>

#include "manifest.h"

namespace kestrel::evidence {

struct SigningOptions {
    std::string keyFile;     // --key FILE: sign with this key (never created); empty: the installation's
    std::string ownKeyPath;  // the installation's key file; empty: DefaultKeyPath()
};

struct PackageResult {
    bool written = false;        // the package files exist
    bool isSigned = false;       // MANIFEST.json.sig was written
    bool keyCreated = false;     // the installation's key pair was created now
    std::string fingerprint;     // of the signing key
    std::string unsignedReason;  // why the manifest is unsigned (as the manifest states it)
    std::string problem;         // why nothing was written
};

// Writes the package into folder, where every produced file with a path must lie. Nothing of the
// package replaces an existing file: a folder that already holds a manifest gets no new one. Without a
// usable key the package is written unsigned and the manifest gives the reason.
PackageResult WritePackage(const std::string& folder, const ExportRequest& request,
                           const std::vector<ProducedFile>& files, const SigningOptions& signing = {});

}  // namespace kestrel::evidence
