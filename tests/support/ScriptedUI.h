// The scripted user-interface service of the tests: gives the answers, records what was shown.
#pragma once

#include "platform/win/Dialog.h"
#include "platform/win/UIService.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

/// One thing that was shown: a message box or a modal dialog.
struct ShownItem
{
    enum class Kind
    {
        MessageBox,
        Dialog,
    };
    Kind kind = Kind::MessageBox;
    CString text;          // message text (boxes)
    CString caption;       // box caption or dialog window text
    MessageIcon icon = MessageIcon::None;
    UINT type = 0;         // MB_ style of plain boxes
    std::vector<MessageButton> buttons;
    int defaultId = 0;
    int escapeId = 0;
    CString checkBoxText;
    CString dialogClass;   // dialogs: class name
    UINT templateId = 0;   // dialogs: template id
    INT_PTR answer = 0;    // the button of a box, the result of a dialog
    bool checked = false;  // the check box as answered
};

/// Installs itself as the user-interface service and puts the previous one back on exit.
/// Message boxes: an answer given for the box's caption wins, else the next answer given with
/// Answer, else the box's default button. Dialogs: a script for the dialog's class name or
/// caption runs (it may set controls, pump, press buttons or call EndDialog), else the next
/// script of ScriptNextDialog; a dialog still open afterwards gets its default button pressed.
class ScopedScriptedUI final : public IUserInterface
{
public:
    using DialogScript = std::function<void(CDialog&)>;
    using BoxScript = std::function<int(const MessageBoxRequest&)>;

    ScopedScriptedUI();
    ~ScopedScriptedUI() override;
    ScopedScriptedUI(const ScopedScriptedUI&) = delete;
    ScopedScriptedUI& operator=(const ScopedScriptedUI&) = delete;

    /// Queues the answer of the next message box (in order of showing).
    ScopedScriptedUI& Answer(int id, bool checked = false);
    /// Answers every box with this caption.
    ScopedScriptedUI& AnswerCaption(const std::string& caption, int id, bool checked = false);
    /// Answers every box with this caption with what the script returns (it may act first).
    ScopedScriptedUI& ScriptCaption(const std::string& caption, BoxScript script);
    /// Runs the script for every dialog of this class name or caption.
    ScopedScriptedUI& ScriptDialog(const std::string& classOrCaption, DialogScript script);
    /// Queues a script for the next dialog that has no script by name.
    ScopedScriptedUI& ScriptNextDialog(DialogScript script);
    /// Runs the script for every dialog that has no other script.
    ScopedScriptedUI& ScriptOtherDialogs(DialogScript script);

    /// Everything shown so far, in order.
    const std::vector<ShownItem>& Shown() const { return m_shown; }
    /// The texts of the message boxes shown, in order.
    std::vector<std::string> Texts() const;
    /// The message boxes whose text contains the fragment.
    size_t CountContaining(const std::string& fragment) const;
    /// Answers queued with Answer that no box used.
    size_t UnusedAnswers() const { return m_answers.size(); }
    void Clear() { m_shown.clear(); }

    MessageBoxAnswer ShowMessageBox(const MessageBoxRequest& request) override;
    void RunModalDialog(CDialog& dialog) override;

private:
    IUserInterface* m_previous = nullptr;
    std::deque<MessageBoxAnswer> m_answers;
    std::map<std::string, MessageBoxAnswer> m_captionAnswers;
    std::map<std::string, BoxScript> m_captionScripts;
    std::map<std::string, DialogScript> m_dialogScripts;
    std::deque<DialogScript> m_nextDialogScripts;
    DialogScript m_otherDialogScript;
    std::vector<ShownItem> m_shown;
};
