// Tests of message boxes through the default and the scripted user-interface service.
#include "platform/win/UIService.h"

#include "platform/win/Window.h"
#include "support/ScriptedUI.h"

#include <gtest/gtest.h>

// Drives message boxes through the scripted and the default user-interface service and checks both
// the answer the caller gets and the request the service saw. While a ScopedScriptedUI lives,
// boxes go to it instead of a screen, so answers are loaded before the call and the Shown() log is
// read after it. A separate table test takes style words straight to MakeMessageBoxRequest, with
// no box shown. The service and the main window are state outside the tests, so a test that swaps
// one by hand puts the previous one back.
TEST(ScriptedUI, AnswersAQuestionAndRecordsWhatWasShown)
{
    ScopedScriptedUI ui;
    ui.Answer(IDNO);
    const int answer = AfxMessageBox("Terminate process before completion?", MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(answer, IDNO);

    ASSERT_EQ(ui.Shown().size(), 1u);
    const ShownItem& shown = ui.Shown()[0];
    EXPECT_EQ(shown.kind, ShownItem::Kind::MessageBox);
    EXPECT_EQ(shown.text, "Terminate process before completion?");
    EXPECT_EQ(shown.caption, AfxGetAppName());
    EXPECT_EQ(shown.icon, MessageIcon::Question);
    ASSERT_EQ(shown.buttons.size(), 2u);
    EXPECT_EQ(shown.buttons[0].id, IDYES);
    EXPECT_EQ(shown.buttons[1].id, IDNO);
    EXPECT_EQ(shown.answer, IDNO);
    EXPECT_EQ(ui.UnusedAnswers(), 0u);
}

TEST(ScriptedUI, AnswersByCaptionBeforeTheQueueAndDefaultsAfterIt)
{
    ScopedScriptedUI ui;
    // The first box matches by caption and leaves IDRETRY in the queue for the second. The third
    // finds the queue empty, so MB_DEFBUTTON2 decides: the second button of Retry/Cancel is
    // IDCANCEL.
    ui.AnswerCaption("Layer Access Error", IDCANCEL).Answer(IDRETRY);
    EXPECT_EQ(MessageBox(nullptr, "locked", "Layer Access Error", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBox(nullptr, "again?", "Error", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(MessageBox(nullptr, "again?", "Error", MB_RETRYCANCEL | MB_DEFBUTTON2), IDCANCEL)
        << "with no answer left the default button is pressed";
    EXPECT_EQ(MessageBox(nullptr, "locked", "Layer Access Error", MB_OKCANCEL), IDCANCEL) << "caption answers stay";
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{"locked", "again?", "again?", "locked"}));
    EXPECT_EQ(ui.CountContaining("again"), 2u);
}

TEST(MessageBoxRequest, StyleGivesButtonsDefaultEscapeAndIcon)
{
    struct Case
    {
        UINT type;
        std::vector<int> buttons;
        // A default position beyond the last button falls back to the first: the last case asks
        // for button 3 of a lone OK and gets IDOK.
        int defaultId;
        // Zero means that escape answers nothing. Yes/No and Abort/Retry/Ignore have no Cancel
        // button, while a lone OK is its own escape answer.
        int escapeId;
        MessageIcon icon;
    } cases[] = {
        {MB_OK, {IDOK}, IDOK, IDOK, MessageIcon::None},
        {MB_OKCANCEL | MB_ICONSTOP, {IDOK, IDCANCEL}, IDOK, IDCANCEL, MessageIcon::Error},
        {MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, {IDYES, IDNO}, IDNO, 0, MessageIcon::Question},
        {MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONWARNING, {IDYES, IDNO, IDCANCEL}, IDCANCEL, IDCANCEL,
         MessageIcon::Warning},
        {MB_RETRYCANCEL | MB_ICONINFORMATION, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL, MessageIcon::Information},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2 | MB_ICONERROR, {IDABORT, IDRETRY, IDIGNORE}, IDRETRY, 0,
         MessageIcon::Error},
        {MB_OK | MB_DEFBUTTON3 | MB_ICONHAND, {IDOK}, IDOK, IDOK, MessageIcon::Error},
    };
    for (const Case& c : cases) {
        const MessageBoxRequest request = MakeMessageBoxRequest(nullptr, "t", "c", c.type);
        std::vector<int> ids;
        for (const MessageButton& button : request.buttons)
            ids.push_back(button.id);
        EXPECT_EQ(ids, c.buttons) << std::hex << c.type;
        EXPECT_EQ(request.defaultId, c.defaultId) << std::hex << c.type;
        EXPECT_EQ(request.escapeId, c.escapeId) << std::hex << c.type;
        EXPECT_EQ(request.icon, c.icon) << std::hex << c.type;
    }
}

TEST(CDefaultUserInterface, AnswersTheDefaultButtonAndWritesTheTextToStderr)
{
    // Null selects the default service. The returned pointer is the only record of the former one
    // and must be kept for the restore below.
    IUserInterface* previous = AfxSetUserInterface(nullptr);
    // The capture has to start before the box is raised, because the text is written during the
    // call.
    testing::internal::CaptureStderr();
    const int answer = MessageBox(nullptr, "Layer is read-only.", "Warning!", MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING);
    const std::string written = testing::internal::GetCapturedStderr();
    AfxSetUserInterface(previous);

    EXPECT_EQ(answer, IDNO);
    EXPECT_NE(written.find("Warning!"), std::string::npos);
    EXPECT_NE(written.find("Layer is read-only."), std::string::npos);
}

TEST(AfxMessageBox, IsOwnedByTheMainWindow)
{
    ScopedScriptedUI ui;
    CHostWnd frame;
    ASSERT_TRUE(frame.CreateHost("Mapstead"));
    // The main window entry outlives this test, so it is put back while frame still exists.
    CWnd* previous = AfxSetMainWnd(&frame);
    AfxMessageBox("text");
    frame.MessageBox("from the frame", "Caption", MB_OK);
    AfxSetMainWnd(previous);

    // The free function and the window's member reach the same service, so both are logged in call
    // order. The size is asserted first because the next line indexes the log.
    ASSERT_EQ(ui.Shown().size(), 2u);
    EXPECT_EQ(ui.Shown()[1].caption, "Caption");
}
