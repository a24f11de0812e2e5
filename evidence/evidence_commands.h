// The evidence commands of clipexport's command line: --key-info and --verify FOLDER [--trust FP].
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kestrel::evidence {

extern const char* const kEvidenceHelp;

// Whether the arguments after --verify name a package: one folder, optionally with --trust FP.
bool IsPackageVerify(const std::vector<std::string>& arguments);
int RunPackageVerify(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

// --key-info [--key FILE]: the signing key's file and fingerprint (the installation's key is created
// when there is none). 0 with a usable key, 1 without one, 2 for a bad command line.
int RunKeyInfo(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

}  // namespace kestrel::evidence
