// Tests of the message box with own buttons and the "don't show again" check box.
#include "siblings/farlith/KivMsgBox.h"

#include "platform/win/Registry.h"
#include "platform/win/Window.h"
#include "support/MemoryRegistry.h"
#include "support/ScriptedUI.h"

#include <gtest/gtest.h>

TEST(CKivMsgBox, ShowsItsOwnButtonsAndReturnsThePressedId)
{
    ScopedScriptedUI ui;
    // The answer has to be queued before DoModal, which takes it as the button pressed.
    ui.Answer(888);
    CKivMsgBox box;
    box.SetTitle("Error Opening Layer Document");
    box.SetMessage("Another user is writing to the file:\n'/data/Layer.vsl'\n\nDo you wish to try again?");
    box.SetIcon(MB_ICONEXCLAMATION);
    // The third argument marks the default button and the fourth the one that Escape stands for,
    // as the ids checked below show.
    box.AddButton(888, "&Retry", TRUE);
    box.AddButton(IDCANCEL, "&Cancel", FALSE, TRUE);

    EXPECT_EQ(box.DoModal(), 888);

    ASSERT_EQ(ui.Shown().size(), 1u);
    const ShownItem& shown = ui.Shown()[0];
    EXPECT_EQ(shown.caption, "Error Opening Layer Document");
    EXPECT_EQ(shown.icon, MessageIcon::Warning);
    ASSERT_EQ(shown.buttons.size(), 2u);
    EXPECT_EQ(shown.buttons[0].text, "&Retry");
    EXPECT_EQ(shown.defaultId, 888);
    EXPECT_EQ(shown.escapeId, IDCANCEL);
    EXPECT_TRUE(shown.checkBoxText.IsEmpty());
}

TEST(CKivMsgBox, ReportsTheCheckBoxAsAnswered)
{
    ScopedScriptedUI ui;
    // The second argument is the state in which the check box is left when the box closes.
    ui.Answer(IDOK, true);
    CKivMsgBox box;
    box.SetTitle("Hint");
    box.SetMessage("To snap to an existing point, right click after closing this\nmessage box.");
    box.SetIcon(MB_ICONINFORMATION);
    box.AddButton(IDOK, "&OK");
    box.SetCheckBox("Don't show this again.");

    EXPECT_EQ(box.DoModal(), IDOK);
    EXPECT_TRUE(box.GetCheckBoxState());
    EXPECT_EQ(ui.Shown()[0].checkBoxText, "Don't show this again.");
}

TEST(CKivMsgBox, RemembersDontShowAgainInTheRegistry)
{
    ScopedMemoryRegistry registry;
    ScopedScriptedUI ui;
    // Each call builds a new box, so nothing but the stored registry value can carry the user's
    // choice from one call to the next.
    const auto show = [] {
        CKivMsgBox box;
        box.SetTitle("Posted Images");
        box.SetMessage("'Wells' entities were placed outside the extents of the project.");
        box.AddButton(IDOK, "OK");
        box.SetIcon(MB_ICONINFORMATION);
        box.SetDontShowAgainValue("ShowPostedImageOutsideExtents");
        return box.DoModal();
    };

    // Closing the box with the check box clear must not suppress it, so the second call still
    // shows it.
    ui.Answer(IDOK, false);
    EXPECT_EQ(show(), IDOK);
    EXPECT_FALSE(CKivMsgBox::IsSuppressed("ShowPostedImageOutsideExtents"));
    ui.Answer(IDOK, true);
    EXPECT_EQ(show(), IDOK);
    ASSERT_EQ(ui.Shown().size(), 2u);
    // The lambda sets no check box text; naming a registry value is enough to bring up the check
    // box with this standard wording.
    EXPECT_EQ(ui.Shown()[1].checkBoxText, "Don't show me this message again.");

    EXPECT_TRUE(CKivMsgBox::IsSuppressed("ShowPostedImageOutsideExtents"));
    // No answer is queued for this third call. IDOK comes from the box's one button, and the count
    // of shown boxes stays at 2.
    EXPECT_EQ(show(), IDOK) << "a suppressed box answers its default";
    EXPECT_EQ(ui.Shown().size(), 2u) << "and is not shown";

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, CKivMsgBox::kDontShowAgainKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    // Starting from 99 makes sure that the 0 checked below was read from the registry and is not
    // left over from the initialisation.
    DWORD value = 99, size = sizeof(value);
    EXPECT_EQ(RegQueryValueEx(key, "ShowPostedImageOutsideExtents", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                              &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 0u) << "0 means: do not show";
    RegCloseKey(key);
}
