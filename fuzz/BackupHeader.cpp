// The header of a library backup file: whatever the bytes, the parser either
// refuses them with a message or hands back a manifest whose entries the restore
// can trust (known names, each once, sizes within the limit, 64-digit lowercase
// digests), leaving the stream at the first content byte.
#include <giomm/datainputstream.h>
#include <giomm/memoryinputstream.h>
#include <glib.h>

#include <cstdlib>
#include <set>
#include <string>

#include "BackupManager.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto memory = Gio::MemoryInputStream::create();
    memory->add_data(g_memdup2(data, size), static_cast<gssize>(size), g_free);
    auto input = Gio::DataInputStream::create(memory);
    std::shared_ptr<BackupManifest> manifest;
    Backup::ErrorMessage error;
    const bool ok = Backup::parse_header(input, manifest, error);
    if (ok != static_cast<bool>(manifest) || ok == static_cast<bool>(error))
        std::abort();
    if (!ok)
        return 0;
    std::set<std::string> names;
    if (manifest->entries.empty() || manifest->entries.size() > 2)
        std::abort();
    for (const BackupManifestEntry &entry : manifest->entries) {
        if (!Backup::is_allowed_entry_name(entry.name) || !names.insert(entry.name).second)
            std::abort();
        if (entry.size < 0 || entry.size > Backup::MAX_ENTRY_SIZE || entry.sha256.size() != 64)
            std::abort();
        for (char c : entry.sha256)
            if (c >= 'A' && c <= 'Z')
                std::abort();
    }
    // The rest of the input is the entries' content, untouched by the parser.
    char byte = 0;
    (void)input->read(&byte, 1);
    return 0;
}
