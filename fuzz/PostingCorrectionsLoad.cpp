// Feeds arbitrary bytes to the reader of "OverPostingCorrections.dat": the deleted posts, the
// moved posts with their entities and the manually added posts. Nothing may crash, hang or
// leak; the only way out of a bad file is the archive's own exceptions. What loads is stored
// again, which must not fail in any other way either.
#include "layerdocs/OverPostingCorrections.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"

#include <cstdint>
#include <new>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    COverPostingCorrections corrections;
    bool loaded = false;
    try {
        CMemFile file(const_cast<BYTE*>(data), static_cast<UINT>(size));
        CArchive ar(&file, CArchive::load);
        corrections.Serialize(ar);
        loaded = true;
    } catch (CException* e) {
        e->Delete();
    } catch (const std::bad_alloc&) {
    }
    if (loaded) {
        try {
            CMemFile file;
            CArchive ar(&file, CArchive::store);
            corrections.Serialize(ar);
            ar.Close();
        } catch (CException* e) {
            e->Delete();
        }
    }
    return 0;
}
