// Feeds arbitrary bytes to CArchive::ReadObject, which makes objects of any serializable class
// of the library by the name the data gives and lets them read themselves: nothing may crash,
// hang or leak. Objects are read until the data gives out; each is deleted once read.
#include "platform/mfc/Archive.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "platform/win/Dialog.h"
#include "platform/win/UIService.h"

#include <cstdint>
#include <memory>
#include <new>
#include <set>

namespace {

// Adds an object read to the set, and the elements of an object list, which does not own them.
void Collect(CObject* object, std::set<CObject*>& read)
{
    if (!object || !read.insert(object).second)
        return;
    if (auto* list = dynamic_cast<CObList*>(object))
        for (POSITION pos = list->GetHeadPosition(); pos;)
            Collect(list->GetNext(pos), read);
}

// Answers every box with its default button and cancels every dialog, without output.
class SilentUserInterface final : public IUserInterface
{
public:
    MessageBoxAnswer ShowMessageBox(const MessageBoxRequest& request) override { return {request.defaultId}; }
    void RunModalDialog(CDialog& dialog) override { dialog.EndDialog(IDCANCEL); }
};

SilentUserInterface g_ui;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (AfxSetUserInterface(&g_ui), true);
    (void)installed;
    if (size > (1u << 18))
        return 0;
    // Later objects may refer back to earlier ones: each distinct object is deleted once, after
    // the archive is done.
    std::set<CObject*> read;
    try {
        CMemFile file(const_cast<BYTE*>(data), static_cast<UINT>(size));
        CArchive ar(&file, CArchive::load);
        for (int i = 0; i < 64 && file.GetPosition() < file.GetLength(); ++i)
            Collect(ar.ReadObject(nullptr), read);
    } catch (CException* e) {
        e->Delete();
    } catch (const std::bad_alloc&) {
    }
    for (CObject* object : read)
        delete object;
    return 0;
}
