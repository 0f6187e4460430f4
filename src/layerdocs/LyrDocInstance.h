// CLyrDocInstance: the one document of a layer folder and the references that share it.
#pragma once

#include "layerdocs/LyrDoc.h"
#include "platform/mfc/String.h"

#include <memory>
#include <vector>

class CLyrDocReference;

/// The document of one layer (owned) with the references attached to it (not owned), in the
/// order they attached, filed by the manager under its layer file's path.
class CLyrDocInstance
{
public:
    /// An instance owning document (may be null), filed under layerFile.
    CLyrDocInstance(CLyrDoc* document, const char* layerFile);
    /// Detaches every reference still attached, then deletes the document.
    ~CLyrDocInstance();
    CLyrDocInstance(const CLyrDocInstance&) = delete;
    CLyrDocInstance& operator=(const CLyrDocInstance&) = delete;

    /// The document (owned by the instance), null when none.
    CLyrDoc* GetLyrDoc() const { return m_pDocument.get(); }
    /// The path the instance is filed under.
    const CString& GetLayerFile() const { return m_strLayerFile; }

    bool HasReference(const CLyrDocReference* reference) const;
    /// Appends the reference when it is not attached yet.
    void AddReference(CLyrDocReference* reference);
    /// Removes a reference whose status is -1 already; false otherwise.
    bool RemoveReference(CLyrDocReference* reference);
    int GetReferenceCount() const { return static_cast<int>(m_References.size()); }
    /// The highest status of the attached references; -1 when there is none.
    mpLayerAccess GetHighestStatus() const;
    /// Moves the document to the highest status (asking the access manager); false when it
    /// could not, or when there is no document.
    bool ApplyHighestStatus();
    /// The access manager took the layer's grants: every reference keeps at most level 1, so
    /// that a reference asking for more goes through the access manager again, and the
    /// document drops to it.
    void AccessTaken();

private:
    std::vector<CLyrDocReference*> m_References;
    std::unique_ptr<CLyrDoc> m_pDocument;
    CString m_strLayerFile;
};
