/*
 * Keeps a host and its editors agreed on who is linked: an editor joins or leaves the host's list
 * whenever its own pointer changes, and a dying host clears the pointer of each editor it lists.
 */
#include "renderers/PieFactoryHost.h"

CPieFactoryHost::~CPieFactoryHost()
{
    // Editors forget the host before the list goes; PieFactoryHostDeleted may not call back.
    const std::unique_ptr<CPieFactoryEditorList> editors = std::move(m_pEditors);
    for (POSITION pos = editors->GetHeadPosition(); pos;)
        if (CPieFactoryEditor* editor = editors->GetNext(pos))
            editor->PieFactoryHostDeleted();
}

void CPieFactoryHost::SetPieFactoryEditor(CPieFactoryEditor* editor)
{
    if (m_pEditors)
        m_pEditors->AddTail(editor);
}

void CPieFactoryHost::PieFactoryEditorDeleted(CPieFactoryEditor* editor)
{
    if (!m_pEditors)
        return;
    if (POSITION pos = m_pEditors->Find(editor))
        m_pEditors->RemoveAt(pos);
}

CPieFactoryEditor::CPieFactoryEditor(const CPieFactoryEditor& other)
{
    SetPieFactoryHost(other.m_pHost);
}

CPieFactoryEditor& CPieFactoryEditor::operator=(const CPieFactoryEditor& other)
{
    // Without this test an unchanged host would drop the editor and add it again at the tail.
    if (this != &other && m_pHost != other.m_pHost)
        SetPieFactoryHost(other.m_pHost);
    return *this;
}

CPieFactoryEditor::~CPieFactoryEditor()
{
    if (m_pHost)
        m_pHost->PieFactoryEditorDeleted(this);
}

void CPieFactoryEditor::SetPieFactoryHost(CPieFactoryHost* host)
{
    // The old host must drop the editor first, or its destructor would later call an editor that
    // has moved on.
    if (m_pHost)
        m_pHost->PieFactoryEditorDeleted(this);
    m_pHost = host;
    if (m_pHost)
        m_pHost->SetPieFactoryEditor(this);
}

void CPieFactoryEditor::PieFactoryHostDeleted()
{
    m_pHost = nullptr;
}
