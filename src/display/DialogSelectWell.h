// CDialogSelectWell: the choice of one well among picked entities that carry different well
// ids.
#pragma once

#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"

class CEntities;
class CEntity;

/// A modal list of the well ids of the picked entities, each once; entities already selected
/// are left out.
class CDialogSelectWell : public CDialog
{
public:
    /// The dialog's template in the library's resources, and its list.
    static constexpr UINT IDD = 10083;
    static constexpr UINT IDC_WELL_LIST = 38756;

    /// parent may be null.
    explicit CDialogSelectWell(CWnd* parent = nullptr);

    /// The entities already selected (not owned; null: none) and the picked candidates (not
    /// owned), set before use.
    void SetSelectedEntities(const CEntities* selected) { m_pSelected = selected; }
    void SetCandidates(const CEntities* candidates) { m_pCandidates = candidates; }
    /// The number of different well ids among the candidates not selected yet; with exactly
    /// one, the chosen entity becomes the last of them.
    int CountWells();
    /// The entity chosen (a candidate, not owned), null until chosen.
    CEntity* GetChosenEntity() const { return m_pChosen; }

    /// The well the user picks among candidates: none (after a warning beep) when no
    /// candidate is left, the one without asking when all carry one well id, else the one
    /// chosen in the dialog; none when the dialog is cancelled.
    static CEntity* ChooseWell(CWnd* parent, const CEntities* selected, const CEntities* candidates);

    BOOL OnInitDialog() override;
    void OnOK() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    /// The candidates not selected yet whose well id no earlier one had, with their ids.
    template <class Visit>
    void WalkFirstWells(Visit visit) const;

    const CEntities* m_pSelected = nullptr;
    const CEntities* m_pCandidates = nullptr;
    CEntity* m_pChosen = nullptr;
    CListBox m_List;
};
