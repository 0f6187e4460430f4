// The scripted user-interface service.
#include "support/ScriptedUI.h"

#include "platform/win/Messages.h"

ScopedScriptedUI::ScopedScriptedUI()
{
    m_previous = AfxSetUserInterface(this);
}

ScopedScriptedUI::~ScopedScriptedUI()
{
    // Scopes must end in reverse order of creation, so that the service put back here still
    // exists.
    AfxSetUserInterface(m_previous);
}

ScopedScriptedUI& ScopedScriptedUI::Answer(int id, bool checked)
{
    m_answers.push_back(MessageBoxAnswer{id, checked});
    return *this;
}

ScopedScriptedUI& ScopedScriptedUI::AnswerCaption(const std::string& caption, int id, bool checked)
{
    m_captionAnswers[caption] = MessageBoxAnswer{id, checked};
    return *this;
}

ScopedScriptedUI& ScopedScriptedUI::ScriptCaption(const std::string& caption, BoxScript script)
{
    // A script for a caption wins over an AnswerCaption for the same caption, whichever was set
    // first.
    m_captionScripts[caption] = std::move(script);
    return *this;
}

ScopedScriptedUI& ScopedScriptedUI::ScriptDialog(const std::string& classOrCaption, DialogScript script)
{
    m_dialogScripts[classOrCaption] = std::move(script);
    return *this;
}

ScopedScriptedUI& ScopedScriptedUI::ScriptNextDialog(DialogScript script)
{
    m_nextDialogScripts.push_back(std::move(script));
    return *this;
}

ScopedScriptedUI& ScopedScriptedUI::ScriptOtherDialogs(DialogScript script)
{
    m_otherDialogScript = std::move(script);
    return *this;
}

std::vector<std::string> ScopedScriptedUI::Texts() const
{
    std::vector<std::string> texts;
    // Dialogs share the list with boxes but carry no message text, so they are skipped.
    for (const ShownItem& item : m_shown)
        if (item.kind == ShownItem::Kind::MessageBox)
            texts.push_back(item.text.str());
    return texts;
}

size_t ScopedScriptedUI::CountContaining(const std::string& fragment) const
{
    size_t count = 0;
    for (const ShownItem& item : m_shown)
        if (item.kind == ShownItem::Kind::MessageBox && item.text.str().find(fragment) != std::string::npos)
            ++count;
    return count;
}

MessageBoxAnswer ScopedScriptedUI::ShowMessageBox(const MessageBoxRequest& request)
{
    MessageBoxAnswer answer{request.defaultId, request.checked};
    // A box matched by caption leaves the queue of Answer untouched. A script chooses only the
    // button, so the check box keeps the state the request came with.
    if (auto script = m_captionScripts.find(request.caption.str()); script != m_captionScripts.end()) {
        answer = MessageBoxAnswer{script->second(request), request.checked};
    } else if (auto it = m_captionAnswers.find(request.caption.str()); it != m_captionAnswers.end()) {
        answer = it->second;
    } else if (!m_answers.empty()) {
        answer = m_answers.front();
        m_answers.pop_front();
    }
    // Recorded after the script has run: a box that the script itself shows comes before this one
    // in the list.
    ShownItem item;
    item.kind = ShownItem::Kind::MessageBox;
    item.text = request.text;
    item.caption = request.caption;
    item.icon = request.icon;
    item.type = request.type;
    item.buttons = request.buttons;
    item.defaultId = request.defaultId;
    item.escapeId = request.escapeId;
    item.checkBoxText = request.checkBoxText;
    item.answer = answer.id;
    item.checked = answer.checked;
    m_shown.push_back(item);
    return answer;
}

void ScopedScriptedUI::RunModalDialog(CDialog& dialog)
{
    ShownItem item;
    item.kind = ShownItem::Kind::Dialog;
    item.dialogClass = dialog.GetDialogClassName();
    dialog.GetWindowText(item.caption);
    item.templateId = dialog.GetTemplateId();
    // The dialog manager packs a flag into the high word of this value; the control id is the low
    // word.
    item.defaultId = LOWORD(dialog.GetDefID());
    // The entry is added before the script runs, so dialogs opened by the script follow it. Its
    // index is kept, not a reference, because those additions may reallocate the vector.
    const size_t index = m_shown.size();
    m_shown.push_back(item);

    // The script is copied or moved out of its container, so it can replace its own entry while
    // running. The class name is tried before the caption.
    DialogScript script;
    if (auto it = m_dialogScripts.find(item.dialogClass.str()); it != m_dialogScripts.end())
        script = it->second;
    else if (auto byCaption = m_dialogScripts.find(item.caption.str()); byCaption != m_dialogScripts.end())
        script = byCaption->second;
    else if (!m_nextDialogScripts.empty()) {
        script = std::move(m_nextDialogScripts.front());
        // Removed before it runs, so a nested dialog takes the next script in the queue.
        m_nextDialogScripts.pop_front();
    } else {
        script = m_otherDialogScript;
    }
    // Without any script, messages already waiting are still handled before the default button is
    // pressed.
    if (script)
        script(dialog);
    else
        PumpWaitingMessages();
    if (!dialog.HasEnded() && dialog.m_hWnd)
        dialog.PressButton(static_cast<int>(LOWORD(dialog.GetDefID())));
    // A dialog that the default button did not end is recorded as cancelled.
    m_shown[index].answer = dialog.HasEnded() ? dialog.GetModalResult() : IDCANCEL;
}
