// The layer parameter file's parameter sets (CXMLParameterSet) and identify layers (CXMLLayer).
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/components/XMLDOM.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Templates.h"

class CXMLDocument;
class CXMLParameterSet;

/// A list of parameter sets; whoever fills it owns the sets unless it says otherwise.
using CXMLParameterSetArray = CArray<CXMLParameterSet*, CXMLParameterSet*>;

/// One parameter set of the layer parameter file: a child element of a "Layer" element, with
/// a "Name", a "Url" and "param" children of "Name" and "Value". Attribute names compare
/// exactly. Failing operations return the document's HRESULTs.
class CXMLParameterSet : public CObject
{
public:
    /// document is not owned; layerElement and setElement are kept with a reference.
    CXMLParameterSet(CXMLDocument* document, IXMLDOMNode* layerElement, IXMLDOMNode* setElement);
    ~CXMLParameterSet() override;

    CString GetLayerName();
    CString GetName();
    CString GetUrl();
    long GetParamCount();
    CString GetParamName(long index);
    CString GetParamValue(long index);
    /// Renames the set's "Layer" element (which renames every set under it).
    long SetLayerName(const CString& name);
    long SetName(const CString& name);
    long SetUrl(const CString& url);
    long SetParamName(long index, const CString& name);
    long SetParamValue(long index, const CString& value);
    /// Removes the parameter's element and fetches the list again: 0 when done, 1 when the
    /// item or its removal failed.
    long RemoveParam(long index);
    /// Fetches the set's children again.
    void RefreshParams();

    IXMLDOMNode* GetLayerElement() const { return m_pLayer; }
    IXMLDOMNode* GetSetElement() const { return m_pSet; }

private:
    CXMLDocument* m_pDocument; // not owned
    _com_ptr_t<IXMLDOMNode> m_pLayer;
    _com_ptr_t<IXMLDOMNode> m_pSet;
    _com_ptr_t<IXMLDOMNodeList> m_pParams;
};

/// One "Layer" element of the editor with the sets that belong to its name (not owned).
class CXMLLayer : public CObject
{
public:
    /// document is not owned; layerElement is kept with a reference.
    CXMLLayer(CXMLDocument* document, IXMLDOMNode* layerElement);
    ~CXMLLayer() override;

    CString GetName();
    CXMLParameterSetArray& GetParameterSets() { return m_Sets; }
    void AddParameterSet(CXMLParameterSet* set) { m_Sets.Add(set); }
    /// Empties the array, then takes, in list order, every set whose layer name equals this
    /// layer's name exactly.
    void CollectParameterSets(CXMLParameterSetArray& all);

    IXMLDOMNode* GetElement() const { return m_pLayer; }

private:
    CXMLDocument* m_pDocument; // not owned
    _com_ptr_t<IXMLDOMNode> m_pLayer;
    CXMLParameterSetArray m_Sets;
};

/// Appends to sets a new CXMLParameterSet for every child element of every "Layer" element of
/// the document, in document order (the list the identify dialog keeps). The caller owns them.
/// The earlier edition of the library has no parameter sets and appends none.
void LoadParameterSets(CXMLDocument& document, CXMLParameterSetArray& sets);
/// Deletes every set of the list and empties it.
void DeleteParameterSets(CXMLParameterSetArray& sets);
