// Tests of dialogs, data exchange and controls.
#include "platform/win/Dialog.h"

#include "platform/win/Controls.h"
#include "platform/win/ModuleState.h"
#include "support/FakeClock.h"
#include "support/ScriptedUI.h"

#include <gtest/gtest.h>

namespace {

constexpr UINT IDD_SETTINGS = 20001;
constexpr UINT IDC_NAME = 101;
constexpr UINT IDC_COUNT = 102;
constexpr UINT IDC_VISIBLE = 103;
constexpr UINT IDC_RADIO_A = 104;
constexpr UINT IDC_RADIO_B = 105;
constexpr UINT IDC_RADIO_C = 106;
constexpr UINT IDC_LIST = 107;

// Describes the dialog in code and registers it under the current resource handle, where a CDialog
// built with the same id finds it. The fixture calls this before each test.
void RegisterSettingsTemplate()
{
    DialogTemplate dialog;
    dialog.caption = "Layer Settings";
    dialog.rect = RECT{0, 0, 200, 120};
    const auto control = [](UINT id, const char* cls, const char* text, DWORD style) {
        return DialogControlTemplate{id, cls, text, style, RECT{}};
    };
    // Order matters for the radio buttons: WS_GROUP on A opens their group and WS_GROUP on the
    // list closes it. DDX_Radio therefore numbers A, B and C as 0, 1 and 2.
    dialog.controls = {
        control(IDC_NAME, "EDIT", "", WS_TABSTOP),
        control(IDC_COUNT, "EDIT", "", WS_TABSTOP),
        control(IDC_VISIBLE, "BUTTON", "Visible", BS_AUTOCHECKBOX),
        control(IDC_RADIO_A, "BUTTON", "A", BS_AUTORADIOBUTTON | WS_GROUP),
        control(IDC_RADIO_B, "BUTTON", "B", BS_AUTORADIOBUTTON),
        control(IDC_RADIO_C, "BUTTON", "C", BS_AUTORADIOBUTTON),
        control(IDC_LIST, "LISTBOX", "", LBS_SORT | LBS_NOTIFY | WS_GROUP),
        control(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON),
        control(IDCANCEL, "BUTTON", "Cancel", BS_PUSHBUTTON),
    };
    AfxRegisterDialogTemplate(AfxGetResourceHandle(), IDD_SETTINGS, dialog);
}

// The dialog most tests here use. The public members are the data: they fill the controls when the
// dialog opens and take the user's values when OK succeeds.
class CSettingsDialog : public CDialog
{
public:
    CSettingsDialog() : CDialog(IDD_SETTINGS) {}

    CString m_strName = "Wells";
    int m_nCount = 3;
    int m_bVisible = 1;
    // Zero-based index within the radio group, so 1 is button B.
    int m_nKind = 1;
    CListBox m_List;
    bool m_bInitRan = false;
    // Text of the selected line at each notification from the list, in order.
    std::vector<CString> m_selectionChanges;

protected:
    // Runs in both directions, from members to controls and back, as pDX says. The first failing
    // step aborts the exchange, and each DDV check must directly follow the DDX call for its
    // value, because a failure puts the focus on the control handled last.
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, IDC_LIST, m_List);
        DDX_Text(pDX, IDC_NAME, m_strName);
        DDV_MaxChars(pDX, m_strName, 10);
        DDX_Text(pDX, IDC_COUNT, m_nCount);
        DDV_MinMaxInt(pDX, m_nCount, 0, 100);
        DDX_Check(pDX, IDC_VISIBLE, m_bVisible);
        DDX_Radio(pDX, IDC_RADIO_A, m_nKind);
    }

    // The base call performs the first exchange, which also binds m_List to its control. Adding
    // lines before it would act on a list without a window.
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        m_bInitRan = true;
        for (const char* line : {"Faults", "contours", "Wells"})
            m_List.AddString(line);
        // Runs on the list's notification, when the new selection is already set, and so can read
        // the chosen text from the control.
        MapCommand(IDC_LIST, [this] {
            CString text;
            m_List.GetText(m_List.GetCurSel(), text);
            m_selectionChanges.push_back(text);
        });
        // TRUE leaves the choice of the first focused control to the dialog manager.
        return TRUE;
    }
};

/// A dialog that answers by itself when its timer runs out, as an unload request does.
class CTimeoutDialog : public CDialog
{
public:
    static constexpr UINT_PTR kTimer = 123777;
    // Template id 0: this dialog has no controls and needs no registered template.
    CTimeoutDialog() : CDialog(0) {}
    bool timedOut = false;

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // Timers belong to a window, so this can only be done once the window exists. The period
        // is in milliseconds: 30 seconds.
        SetTimer(kTimer, 30 * 1000);
        return TRUE;
    }
    void OnTimer(UINT_PTR id) override
    {
        // Other timers of the window arrive here too, so only the own id ends the dialog.
        if (id == kTimer) {
            timedOut = true;
            EndDialog(IDOK);
        }
    }
    // The window still exists while WM_DESTROY is handled, so the timer can still be stopped by
    // its id.
    void OnDestroy() override { KillTimer(kTimer); }
};

// Empties the thread's message queue before and after each test, so that a message left by one
// window cannot disturb the next test.
class DialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DiscardThreadMessages();
        RegisterSettingsTemplate();
    }
    void TearDown() override { DiscardThreadMessages(); }
};

} // namespace

TEST_F(DialogTest, DefaultServiceRunsInitThenTheDefaultButton)
{
    // Null selects the default service instead of a scripted one. It is put back right after
    // DoModal, before any check.
    IUserInterface* previous = AfxSetUserInterface(nullptr);
    CSettingsDialog dialog;
    dialog.m_strName = "Faults";
    const INT_PTR result = dialog.DoModal();
    AfxSetUserInterface(previous);

    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(dialog.m_bInitRan);
    EXPECT_EQ(dialog.m_strName, "Faults") << "the value went to the control and back";
    EXPECT_EQ(dialog.m_hWnd, nullptr) << "the window is gone after DoModal";
    EXPECT_EQ(dialog.m_List.m_hWnd, nullptr) << "so are its controls";
}

TEST_F(DialogTest, ScriptSetsControlsAndPicksTheEnding)
{
    ScopedScriptedUI ui;
    // The script is chosen by the dialog's caption; the timer test below chooses by class name
    // instead.
    ui.ScriptDialog("Layer Settings", [](CDialog& dlg) {
        // The cast holds only because CSettingsDialog is the one dialog opened in this test.
        auto& dialog = static_cast<CSettingsDialog&>(dlg);
        CString shown;
        dialog.GetDlgItemText(IDC_NAME, shown);
        EXPECT_EQ(shown, "Wells") << "members reached the controls before the user";
        EXPECT_EQ(dialog.GetCheckedRadioButton(IDC_RADIO_A, IDC_RADIO_C), static_cast<int>(IDC_RADIO_B));

        // Eight characters, within the limit of 10 that OK will check.
        static_cast<CEdit*>(dialog.GetDlgItem(IDC_NAME))->TypeText("Contours");
        dialog.SetDlgItemText(IDC_COUNT, "42");
        // The automatic check box toggles: m_bVisible started as 1, so one press leads to 0.
        dialog.PressButton(IDC_VISIBLE);
        dialog.PressButton(IDC_RADIO_C);
        // The lines stand sorted as contours, Faults, Wells, so index 1 is Faults.
        dialog.m_List.ClickItem(1);
        // OK runs the exchange back into the members and ends the dialog only if every check
        // passes.
        dialog.PressButton(IDOK);
    });
    CSettingsDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);

    EXPECT_EQ(dialog.m_strName, "Contours");
    EXPECT_EQ(dialog.m_nCount, 42);
    EXPECT_EQ(dialog.m_bVisible, 0);
    EXPECT_EQ(dialog.m_nKind, 2);
    EXPECT_EQ(dialog.m_selectionChanges, (std::vector<CString>{"Faults"})) << "the list box sorts ignoring case";
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].kind, ShownItem::Kind::Dialog);
    // The type name is spelled with its unnamed namespace; moving the class elsewhere changes this
    // text.
    EXPECT_EQ(ui.Shown()[0].dialogClass, "(anonymous namespace)::CSettingsDialog");
    EXPECT_EQ(ui.Shown()[0].answer, IDOK);
}

TEST_F(DialogTest, BadInputKeepsTheDialogOpenAndTellsTheUser)
{
    ScopedScriptedUI ui;
    ui.ScriptNextDialog([&](CDialog& dialog) {
        // Not a number, so the conversion itself fails and the range check is not reached. The 500
        // below converts and then fails the range of 0 to 100, which is why the two messages
        // differ.
        dialog.SetDlgItemText(IDC_COUNT, "many");
        dialog.PressButton(IDOK);
        EXPECT_FALSE(dialog.HasEnded());
        dialog.SetDlgItemText(IDC_COUNT, "500");
        dialog.PressButton(IDOK);
        EXPECT_FALSE(dialog.HasEnded());
        // Cancel ends the dialog without validating, so the bad value does not hold it open.
        dialog.PressButton(IDCANCEL);
    });
    CSettingsDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(ui.Texts(),
              (std::vector<std::string>{"Please enter an integer.", "Please enter an integer between 0 and 100."}));
}

TEST_F(DialogTest, TimerEndsTheDialogOnlyAfterTheClockHasMoved)
{
    // Installed before the dialog opens, so that its timer is set and measured on this clock and
    // the test need not wait 30 seconds.
    ScopedFakeClock clock;
    ScopedScriptedUI ui;
    ui.ScriptDialog("(anonymous namespace)::CTimeoutDialog", [&](CDialog& dialog) {
        // 29 of the 30 seconds pass and pumping delivers no timer; the next second makes it due.
        // Moving the clock alone does nothing: OnTimer runs from the pump.
        clock.Advance(29 * 1000);
        PumpWaitingMessages();
        EXPECT_FALSE(dialog.HasEnded());
        clock.Advance(1000);
        PumpWaitingMessages();
        EXPECT_TRUE(dialog.HasEnded());
    });
    CTimeoutDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(dialog.timedOut);
}

TEST_F(DialogTest, DialogEndedDuringInitIsNeverShown)
{
    class CRefusingDialog : public CDialog
    {
    protected:
        BOOL OnInitDialog() override
        {
            // Ending the dialog here makes DoModal return this result before the user interface is
            // asked, so nothing is recorded as shown.
            EndDialog(IDCANCEL);
            return TRUE;
        }
    };
    ScopedScriptedUI ui;
    CRefusingDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(ui.Shown().empty());
}

TEST_F(DialogTest, ModelessDialogLivesUntilDestroyed)
{
    CSettingsDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_SETTINGS));
    EXPECT_TRUE(dialog.m_bInitRan);
    EXPECT_FALSE(dialog.IsWindowVisible()) << "the template has no WS_VISIBLE";
    dialog.ShowWindow(SW_SHOW);
    CString caption;
    dialog.GetWindowText(caption);
    EXPECT_EQ(caption, "Layer Settings");

    dialog.SendMessage(WM_CLOSE);
    EXPECT_TRUE(::IsWindow(dialog.m_hWnd)) << "closing a modeless dialog only hides it";
    EXPECT_FALSE(dialog.IsWindowVisible());
    EXPECT_TRUE(dialog.DestroyWindow());
    // Destroying the window also clears the handle in the C++ object, which itself lives on.
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(CListBox, KeepsSelectionAndFindsLinesIgnoringCase)
{
    CHostWnd parent;
    ASSERT_TRUE(parent.CreateHost());
    CListBox list;
    ASSERT_TRUE(list.Create(WS_CHILD | LBS_SORT, RECT{}, &parent, 1));
    for (const char* line : {"smith on ws2", "Jones on ws1", "adams on ws3"})
        list.AddString(line);
    CString text;
    list.GetText(0, text);
    EXPECT_EQ(text, "adams on ws3");
    // The first argument is the index to search after, so -1 covers the whole list. Sorted, the
    // lines are adams, Jones, smith, which puts Jones at 1.
    EXPECT_EQ(list.FindStringExact(-1, "JONES ON WS1"), 1);
    // The whole line must match here, whereas FindString below accepts a beginning.
    EXPECT_EQ(list.FindStringExact(-1, "Jones"), LB_ERR);
    EXPECT_EQ(list.FindString(-1, "sm"), 2);

    list.SetCurSel(2);
    EXPECT_EQ(list.DeleteString(0), 2);
    EXPECT_EQ(list.GetCurSel(), 1) << "the selection follows its line";
    EXPECT_EQ(list.DeleteString(1), 1);
    // The selected line itself was deleted, and the selection does not pass to a neighbour.
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    EXPECT_EQ(list.DeleteString(5), LB_ERR);
    EXPECT_EQ(list.InsertString(0, "zeta"), 0) << "insertion never sorts";
}

TEST(CTreeCtrl, InsertsSortsAndDeletesSubtrees)
{
    CHostWnd parent;
    ASSERT_TRUE(parent.CreateHost());
    CTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_CHILD, RECT{}, &parent, 2));
    HTREEITEM layers = tree.InsertItem("Layers");
    // TVI_SORT places an item by its text among its siblings, so a ends up before b although it is
    // added later.
    HTREEITEM b = tree.InsertItem("b", layers, TVI_SORT);
    tree.InsertItem("a", layers, TVI_SORT);
    tree.InsertItem("c", b);
    HTREEITEM first = tree.GetChildItem(layers);
    EXPECT_EQ(tree.GetItemText(first), "a");
    EXPECT_EQ(tree.GetNextSiblingItem(first), b);
    EXPECT_EQ(tree.GetParentItem(b), layers);
    EXPECT_EQ(tree.GetCount(), 4u);
    tree.SelectItem(b);
    EXPECT_TRUE(tree.DeleteItem(b));
    EXPECT_EQ(tree.GetCount(), 2u) << "the child went with it";
    // The selected item was deleted, so nothing is selected afterwards.
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);
}

TEST(CProgressCtrl, StepsWithinItsRange)
{
    CHostWnd parent;
    ASSERT_TRUE(parent.CreateHost());
    CProgressCtrl progress;
    ASSERT_TRUE(progress.Create(WS_CHILD, RECT{}, &parent, 3));
    progress.SetRange32(0, 25);
    progress.SetStep(10);
    progress.StepIt();
    progress.StepIt();
    EXPECT_EQ(progress.GetPos(), 20);
    progress.StepIt();
    // The third step would reach 30; beyond the end of 25 it wraps round to 30 - 25 = 5.
    EXPECT_EQ(progress.GetPos(), 5) << "past the end it starts again";
    // SetPos returns the old position and, unlike StepIt, clamps: 99 becomes 25.
    EXPECT_EQ(progress.SetPos(99), 5);
    EXPECT_EQ(progress.GetPos(), 25);

    CAnimateCtrl animation;
    ASSERT_TRUE(animation.Create(WS_CHILD, RECT{}, &parent, 4));
    // The arguments ask for all frames, from the first to the last, repeated without end.
    EXPECT_FALSE(animation.Play(0, 0xFFFF, static_cast<UINT>(-1))) << "nothing to play before Open";
    ASSERT_TRUE(animation.Open(10017u));
    EXPECT_TRUE(animation.Play(0, 0xFFFF, static_cast<UINT>(-1)));
    EXPECT_TRUE(animation.IsPlaying());
    EXPECT_EQ(animation.GetClipId(), 10017u);
}

TEST(CListCtrl, HoldsRowsColumnsAndSelection)
{
    CHostWnd parent;
    ASSERT_TRUE(parent.CreateHost());
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD, RECT{}, &parent, 5));
    list.InsertColumn(0, "Field");
    list.InsertColumn(1, "Value");
    EXPECT_EQ(list.InsertItem(0, "Name"), 0);
    // An index past the end appends, so the returned row must be used rather than the one asked
    // for.
    EXPECT_EQ(list.InsertItem(9, "Depth"), 1);
    list.SetItemText(1, 1, "1200 m");
    EXPECT_EQ(list.GetItemText(1, 1), "1200 m");
    // A cell that was never set reads as empty text.
    EXPECT_EQ(list.GetItemText(0, 1), "");
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    list.DeleteItem(0);
    // The selection belongs to the row: Depth moved from 1 to 0 and is still selected.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);
}
