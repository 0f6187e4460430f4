/*
 * Finds one well among picked entities and opens a modal list only when their ids leave a choice.
 * ChooseWell sets both entity lists, then lets CountWells decide between a beep, a direct answer
 * and the dialog. Counting and list filling share WalkFirstWells, so they agree on which ids
 * exist. The answer in m_pChosen points to a candidate, so it stays usable after the dialog object
 * is gone.
 */
#include "display/DialogSelectWell.h"

#include "frame/Lithoscape.h"
#include "frame/LithoscapeDLLState.h"
#include "platform/win/Menu.h"
#include "platform/win/UIService.h"
#include "siblings/entivel/Entity.h"

#include <algorithm>
#include <set>
#include <string>

namespace {

// The attribute that names an entity's well.
constexpr const char* kWellIdField = "Well ID";

// The static's initialiser runs on the first call only, so later dialogs do not register the
// template again.
void RegisterTemplate()
{
    static const bool registered = [] {
        using dlgtemplate::At;
        using dlgtemplate::Control;
        DialogTemplate dialog = dlgtemplate::Dialog("Select Well", 136, 114);
        DialogControlTemplate cancel =
            Control(IDCANCEL, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, At(70, 93, 50, 14));
        cancel.style &= ~WS_VISIBLE; // present for Escape, never shown
        dialog.controls = {
            Control(CDialogSelectWell::IDC_WELL_LIST, "LISTBOX", "",
                    LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, At(7, 7, 122, 80)),
            Control(IDOK, "BUTTON", "Select", BS_DEFPUSHBUTTON | WS_TABSTOP, At(43, 93, 50, 14)),
            cancel,
        };
        AfxRegisterDialogTemplate(GetLithoscapeModuleHandle(), CDialogSelectWell::IDD, std::move(dialog));
        return true;
    }();
    (void)registered;
}

// The entity's well id; empty when it has none.
CString WellIdOf(const CEntity& entity)
{
    CString id;
    if (!entity.GetAttrValue(kWellIdField, id))
        id.Empty();
    return id;
}

// Equality counts as well as identity, so a candidate that equals a selected entity is left out
// even when it is another object.
bool IsSelected(const CEntities* selected, const CEntity& entity)
{
    if (!selected)
        return false;
    return std::any_of(selected->begin(), selected->end(),
                       [&](const CEntity* other) { return other && (other == &entity || *other == entity); });
}

} // namespace

CDialogSelectWell::CDialogSelectWell(CWnd* parent) : CDialog(IDD, parent)
{
    RegisterTemplate();
}

// Visits every unselected candidate, repeats included; the last argument tells whether its id is
// new in this walk. Entities without an id share the empty one: W1, W1, none, none gives true,
// false, true, false.
template <class Visit>
void CDialogSelectWell::WalkFirstWells(Visit visit) const
{
    if (!m_pCandidates)
        return;
    std::set<std::string> seen;
    for (CEntity* entity : *m_pCandidates) {
        if (!entity || IsSelected(m_pSelected, *entity))
            continue;
        const CString id = WellIdOf(*entity);
        visit(*entity, id, seen.insert(id.GetString()).second);
    }
}

int CDialogSelectWell::CountWells()
{
    int count = 0;
    CEntity* last = nullptr;
    WalkFirstWells([&](CEntity& entity, const CString&, bool first) {
        last = &entity;
        if (first)
            ++count;
    });
    // The entity in last may be a repeat of the one id. With several ids m_pChosen stays unset
    // until OnOK.
    if (count == 1)
        m_pChosen = last;
    return count;
}

void CDialogSelectWell::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_WELL_LIST, m_List);
}

BOOL CDialogSelectWell::OnInitDialog()
{
    CDialog::OnInitDialog();
    WalkFirstWells([&](CEntity& entity, const CString& id, bool first) {
        if (!first)
            return;
        // LBS_SORT makes AddString return the sorted position. Item data moves with its line, so
        // the entity still fits when later ids are inserted above it.
        const int line = m_List.AddString(id.GetString());
        if (line >= 0)
            m_List.SetItemData(line, reinterpret_cast<DWORD_PTR>(&entity));
    });
    m_List.SetCurSel(0);
    return TRUE;
}

void CDialogSelectWell::OnOK()
{
    // With no line selected m_pChosen stays null, and ChooseWell returns null despite IDOK.
    const int line = m_List.GetCurSel();
    if (line >= 0)
        m_pChosen = reinterpret_cast<CEntity*>(m_List.GetItemData(line));
    EndDialog(IDOK);
}

CEntity* CDialogSelectWell::ChooseWell(CWnd* parent, const CEntities* selected, const CEntities* candidates)
{
    CDialogSelectWell dialog(parent);
    dialog.SetSelectedEntities(selected);
    dialog.SetCandidates(candidates);
    const int wells = dialog.CountWells();
    if (wells == 0) {
        ::MessageBeep(MB_ICONEXCLAMATION);
        return nullptr;
    }
    if (wells == 1)
        return dialog.GetChosenEntity();
    CLithoscapeDLLState resources;
    if (dialog.DoModal() != IDOK)
        return nullptr;
    return dialog.GetChosenEntity();
}
