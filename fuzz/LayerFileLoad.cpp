// Feeds arbitrary bytes to the layer-file reader: the attribute section with its object
// groups and entity descriptions, then the tagged sheet list with one sheet record per group
// and the read-only status. Nothing may crash, hang or leak; the only way out of a bad file is
// the archive's own exceptions (or the "schema too old" code). A file that loads is stored
// again, which must not fail in any other way either.
#include "layerdocs/LyrDoc.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/Dialog.h"
#include "platform/win/UIService.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Answers every box with its default button and cancels every dialog, without output.
class SilentUserInterface final : public IUserInterface
{
public:
    MessageBoxAnswer ShowMessageBox(const MessageBoxRequest& request) override { return {request.defaultId}; }
    void RunModalDialog(CDialog& dialog) override { dialog.EndDialog(IDCANCEL); }
};

class FuzzDoc : public CLyrDoc
{
public:
    FuzzDoc() { SetQuietLoad(true); }

    void Load(const uint8_t* data, size_t size)
    {
        CMemFile file(const_cast<BYTE*>(data), static_cast<UINT>(size));
        // A path that names no file: nothing is copied beside it.
        file.SetFilePath("/nonexistent-layer-folder/Layer.vsl");
        CArchive ar(&file, CArchive::load);
        m_Attributes.Load(ar, pfAll);
        SerializeSheets(ar);
    }

    void Store()
    {
        CMemFile file;
        file.SetFilePath("/nonexistent-layer-folder/Layer.vsl");
        CArchive ar(&file, CArchive::store);
        m_Attributes.Store(ar);
        SerializeSheets(ar);
        ar.Close();
    }
};

SilentUserInterface g_ui;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (AfxSetUserInterface(&g_ui), true);
    (void)installed;
    if (size > (1u << 20))
        return 0;
    FuzzDoc doc;
    bool loaded = false;
    try {
        doc.Load(data, size);
        loaded = true;
    } catch (CException* e) {
        e->Delete();
    } catch (unsigned long) {
        // A record older than the oldest schema read.
    }
    if (loaded) {
        try {
            doc.Store();
        } catch (CException* e) {
            e->Delete();
        }
    }
    return 0;
}
