// The link between the owner of a pie definition (the host, a pies sheet) and the editors
// that show it. Whichever goes first tells the other.
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"

#include <memory>

class CPieFactory;
class CPieFactoryEditor;

/// The host's editors (not owned).
class CPieFactoryEditorList : public CPositionList<CPieFactoryEditor*>
{
public:
    CPieFactoryEditorList() : CPositionList<CPieFactoryEditor*>(10) {}
};

class CPieFactoryHost
{
public:
    CPieFactoryHost() : m_pEditors(std::make_unique<CPieFactoryEditorList>()) {}
    /// Tells every linked editor that the host is gone.
    virtual ~CPieFactoryHost();
    CPieFactoryHost(const CPieFactoryHost&) = delete;
    CPieFactoryHost& operator=(const CPieFactoryHost&) = delete;

    /// The definition (not a copy); null when the host holds none.
    virtual CPieFactory* GetPieFactory() = 0;
    /// Keeps a copy of factory (none for null) and stores it.
    virtual void SetPieFactory(const CPieFactory* factory) = 0;
    /// SetPieFactory, then a new query or only a redraw, as the change needs.
    virtual void UpdatePieFactory(const CPieFactory* factory) = 0;
    virtual void RefreshPies() = 0;
    virtual CString GetHostName() = 0;
    /// Appends an editor (no duplicate check).
    virtual void SetPieFactoryEditor(CPieFactoryEditor* editor);
    /// Removes the first entry of editor; an unknown editor is ignored.
    virtual void PieFactoryEditorDeleted(CPieFactoryEditor* editor);

    const CPieFactoryEditorList& GetEditors() const { return *m_pEditors; }

protected:
    std::unique_ptr<CPieFactoryEditorList> m_pEditors; ///< the editors are not owned
};

class CPieFactoryEditor
{
public:
    CPieFactoryEditor() = default;
    /// A copy shows the same host and registers with it.
    CPieFactoryEditor(const CPieFactoryEditor& other);
    CPieFactoryEditor& operator=(const CPieFactoryEditor& other);
    /// Leaves its host's list.
    virtual ~CPieFactoryEditor();

    /// Leaves the old host, then joins host (none for null).
    virtual void SetPieFactoryHost(CPieFactoryHost* host);
    /// Forgets the host (which is going away).
    virtual void PieFactoryHostDeleted();

    CPieFactoryHost* GetPieFactoryHost() const { return m_pHost; }

protected:
    CPieFactoryHost* m_pHost = nullptr; ///< not owned; null when detached
};
