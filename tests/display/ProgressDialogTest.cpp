// The progress window of long operations: its template, its bar, its confirmed Cancel and its
// one message per step.
#include "sheets/UpdateCoordsysDlg.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "support/ScriptedUI.h"

#include <gtest/gtest.h>

TEST(CUpdateCoordsysDlg, MadeFromItsTemplateWithCancelHidden)
{
    ScopedScriptedUI ui;
    CUpdateCoordsysDlg dialog;
    ASSERT_TRUE(dialog.Create(CUpdateCoordsysDlg::IDD));
    CString caption;
    dialog.GetWindowText(caption);
    EXPECT_EQ(caption, CString("Updating Coordinates"));
    EXPECT_FALSE(dialog.IsWindowVisible());
    for (UINT id : {38704u, 38705u, 38706u, 38707u, 38708u})
        EXPECT_NE(dialog.GetDlgItem(id), nullptr) << id;
    ASSERT_NE(dialog.GetDlgItem(IDCANCEL), nullptr);
    // The style bit is tested because IsWindowVisible would also be false for a shown button as
    // long as its dialog is hidden.
    EXPECT_FALSE(dialog.GetDlgItem(IDCANCEL)->GetStyle() & WS_VISIBLE);
    EXPECT_TRUE(dialog.GetContinue());

    dialog.SetEntityName("Wells");
    CString entity;
    dialog.GetDlgItem(CUpdateCoordsysDlg::IDC_ENTITY_NAME)->GetWindowText(entity);
    EXPECT_EQ(entity, CString("Wells"));
    auto* bar = static_cast<CProgressCtrl*>(dialog.GetDlgItem(CUpdateCoordsysDlg::IDC_PROGRESS));
    // A true result tells the long operation to carry on. The bar is moved to 40 first so that the
    // reset by the next entity name can be seen.
    EXPECT_TRUE(dialog.SetProgress(40));
    EXPECT_EQ(bar->GetPos(), 40);
    dialog.SetEntityName("Faults"); // back to 0 of 0 to 100
    int lower = -1, upper = -1;
    bar->GetRange(lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 100);
    EXPECT_EQ(bar->GetPos(), 0);
    dialog.DestroyWindow();
}

TEST(CUpdateCoordsysDlg, CancelStopsOnlyWhenConfirmed)
{
    struct Case
    {
        int answer;
        bool goesOn;
    };
    // Each answer gets a fresh dialog, since a confirmed cancel stays in force for the dialog it
    // was given to.
    for (const Case& c : {Case{IDYES, false}, Case{IDNO, true}}) {
        ScopedScriptedUI ui;
        CUpdateCoordsysDlg dialog;
        ASSERT_TRUE(dialog.Create(CUpdateCoordsysDlg::IDD));
        dialog.EnableCancel(true, "");
        EXPECT_TRUE(dialog.GetDlgItem(IDCANCEL)->GetStyle() & WS_VISIBLE);
        // The answer has to be queued before the button is pressed, because the question is asked
        // and answered within that call.
        ui.Answer(c.answer);
        dialog.PressButton(IDCANCEL);
        ASSERT_EQ(ui.Shown().size(), 1u);
        EXPECT_EQ(ui.Shown()[0].text, CString("Terminate process before completion?"));
        EXPECT_EQ(ui.Shown()[0].caption, CString("Warning!"));
        // The caller learns of the cancel from its next step: SetProgress returns false after Yes
        // and true after No.
        EXPECT_EQ(dialog.SetProgress(10), c.goesOn);
        EXPECT_TRUE(dialog.GetSafeHwnd() != nullptr); // the window stays open either way
        dialog.DestroyWindow();
    }
}

TEST(CUpdateCoordsysDlg, EachStepHandlesOneWaitingMessage)
{
    ScopedScriptedUI ui;
    int handled = 0;
    // Counts one private message and passes everything on to the default handling, so the window
    // otherwise behaves normally.
    CHostWnd counter([&](CHostWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_USER + 7)
            ++handled;
        return wnd.DefWindowProc(message, wParam, lParam);
    });
    ASSERT_TRUE(counter.CreateHost("counter"));
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessage(&msg);

    CUpdateCoordsysDlg dialog;
    ASSERT_TRUE(dialog.Create(CUpdateCoordsysDlg::IDD));
    // Making the dialog may leave messages behind. They are cleared here because each step handles
    // just one, and a leftover would take the place of a counted message.
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessage(&msg);
    for (int i = 0; i < 3; ++i)
        counter.PostMessage(WM_USER + 7);
    for (int step = 1; step <= 3; ++step) {
        EXPECT_TRUE(dialog.SetProgress(step * 10));
        // Three messages wait and three steps are made, so the count follows the step number; a
        // step that emptied the queue would show 3 at once.
        EXPECT_EQ(handled, step);
    }
    // With an empty queue the step must return at once; waiting for a message would hang the
    // operation.
    EXPECT_TRUE(dialog.SetProgress(40)); // nothing waits
    EXPECT_EQ(handled, 3);
    dialog.DestroyWindow();
    counter.DestroyWindow();
}
