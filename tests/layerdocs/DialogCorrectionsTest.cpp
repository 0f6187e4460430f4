/*
 * Runs the corrections dialog modally under a scripted UI and checks that its two retain boxes
 * start from the corrections object it points to, and that OK writes them back while Cancel leaves
 * the object as it was.
 */
#include "layerdocs/DialogCorrections.h"

#include "siblings/entivel/EntityCorrections.h"
#include "support/ScriptedUI.h"

#include <gtest/gtest.h>

namespace {

TEST(CDialogCorrections, OkWritesTheOptionsBackCancelDoesNot)
{
    struct Case
    {
        const char* name;
        UINT button;
        int moved;
        int resized;
    };
    const Case cases[] = {
        {"OK takes the boxes", IDOK, 0, 1},
        {"Cancel keeps the corrections", IDCANCEL, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedScriptedUI ui;
        CEntityCorrections corrections(402);
        corrections.m_nRetainMoved = 1;
        corrections.m_nRetainResized = 0;
        CDialogCorrections dialog;
        dialog.m_strMessage = "Update the postings?";
        dialog.m_pCorrections = &corrections;
        // The script has to be queued before DoModal, which runs it while the dialog is open and
        // returns the id of the button it presses.
        ui.ScriptNextDialog([&](CDialog& d) {
            EXPECT_EQ(d.IsDlgButtonChecked(CDialogCorrections::IDC_RETAIN_MOVED), 1u) << "starts from the corrections";
            EXPECT_EQ(d.IsDlgButtonChecked(CDialogCorrections::IDC_RETAIN_RESIZED), 0u);
            CString text;
            d.GetDlgItemText(CDialogCorrections::IDC_MESSAGE, text);
            EXPECT_EQ(text, "Update the postings?");
            // Both boxes are flipped from 1, 0 to 0, 1, so the values read after DoModal tell a
            // write-back from an untouched object.
            d.CheckDlgButton(CDialogCorrections::IDC_RETAIN_MOVED, 0);
            d.CheckDlgButton(CDialogCorrections::IDC_RETAIN_RESIZED, 1);
            d.PressButton(static_cast<int>(c.button));
        });
        EXPECT_EQ(dialog.DoModal(), static_cast<INT_PTR>(c.button));
        EXPECT_EQ(corrections.m_nRetainMoved, c.moved);
        EXPECT_EQ(corrections.m_nRetainResized, c.resized);
        ASSERT_EQ(ui.Shown().size(), 1u);
        EXPECT_EQ(ui.Shown()[0].caption, "Bulk Update");
    }

    // Without corrections OK just closes.
    ScopedScriptedUI ui;
    CDialogCorrections alone;
    ui.ScriptNextDialog([](CDialog& d) { d.PressButton(IDOK); });
    EXPECT_EQ(alone.DoModal(), IDOK);
}

} // namespace
