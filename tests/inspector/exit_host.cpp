// A host that ends with the disk plug-in still bound: it loads the plug-in, opens an archive and a
// recording on channel 1, then calls exit() without unloading.
//
//   exit_host table PLUGIN ARCHIVE RECORDING   through the program-wide loader table
//   exit_host raw PLUGIN ARCHIVE RECORDING     through dlopen alone, never closed
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ppi_table.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const char* plugin = argv[2];
    const char* archive = argv[3];
    const char* recording = argv[4];
    if (std::strcmp(argv[1], "table") == 0) {
        kestrel::PpiTable& table = kestrel::GlobalPpiTable();
        if (table.Load(plugin) == 0 || table.Open(archive) == 0 || table.FileOpen(1, recording) == 0)
            return 3;
    } else {
        void* library = dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return 3;
        const auto open = reinterpret_cast<PPI_Open_t>(dlsym(library, "PPI_Open"));
        const auto fileOpen = reinterpret_cast<PPI_FileOpen_t>(dlsym(library, "PPI_FileOpen"));
        if (open == nullptr || fileOpen == nullptr || open(archive) == 0 || fileOpen(1, recording) == 0)
            return 3;
    }
    std::exit(0);
}
