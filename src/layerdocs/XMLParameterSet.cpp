/*
 * Reads and edits parameter sets and their layers with the help of a document object that must
 * outlive them. LoadParameterSets makes one heap object for each child element of a Layer element;
 * CollectParameterSets then picks pointers out of such a list by layer name, without owning them.
 * A set keeps the child list fetched by RefreshParams, and its parameter indexes refer to that
 * list. DeleteParameterSets frees the sets, so no layer may use its collected pointers afterwards.
 */
#include "layerdocs/XMLParameterSet.h"

#include "frame/Edition.h"
#include "layerdocs/XMLDocument.h"

namespace {

constexpr const char* kName = "Name";
constexpr const char* kUrl = "Url";
constexpr const char* kValue = "Value";

} // namespace

// --- CXMLParameterSet ---------------------------------------------------------------------------

CXMLParameterSet::CXMLParameterSet(CXMLDocument* document, IXMLDOMNode* layerElement, IXMLDOMNode* setElement)
    : m_pDocument(document), m_pLayer(layerElement), m_pSet(setElement)
{
    RefreshParams();
}

CXMLParameterSet::~CXMLParameterSet() = default;

void CXMLParameterSet::RefreshParams()
{
    // The old list goes first, so a null document or set, or a failed fetch, leaves no stale list
    // behind.
    m_pParams.Release();
    if (m_pDocument && m_pSet)
        m_pDocument->GetChildren(m_pSet, &m_pParams);
}

CString CXMLParameterSet::GetLayerName()
{
    return m_pDocument->GetAttributeValue(m_pLayer, kName);
}

CString CXMLParameterSet::GetName()
{
    return m_pDocument->GetAttributeValue(m_pSet, kName);
}

CString CXMLParameterSet::GetUrl()
{
    return m_pDocument->GetAttributeValue(m_pSet, kUrl);
}

long CXMLParameterSet::GetParamCount()
{
    return m_pDocument->GetTotalNodesInList(m_pParams);
}

CString CXMLParameterSet::GetParamName(long index)
{
    return m_pDocument->GetAttributeValueByIndex(index, m_pParams, kName);
}

CString CXMLParameterSet::GetParamValue(long index)
{
    return m_pDocument->GetAttributeValueByIndex(index, m_pParams, kValue);
}

long CXMLParameterSet::SetLayerName(const CString& name)
{
    return m_pDocument->SetAttributeValue(m_pLayer, kName, name);
}

long CXMLParameterSet::SetName(const CString& name)
{
    return m_pDocument->SetAttributeValue(m_pSet, kName, name);
}

long CXMLParameterSet::SetUrl(const CString& url)
{
    return m_pDocument->SetAttributeValue(m_pSet, kUrl, url);
}

long CXMLParameterSet::SetParamName(long index, const CString& name)
{
    return m_pDocument->SetAttributeValueByIndex(index, m_pParams, kName, name);
}

long CXMLParameterSet::SetParamValue(long index, const CString& value)
{
    return m_pDocument->SetAttributeValueByIndex(index, m_pParams, kValue, value);
}

long CXMLParameterSet::RemoveParam(long index)
{
    _com_ptr_t<IXMLDOMNode> param, removed;
    if (m_pDocument->GetNodeByIndex(index, m_pParams, &param) != S_OK || !param)
        return 1;
    if (FAILED(m_pSet->removeChild(param, &removed)))
        return 1;
    // Later parameters move down by one: after index 1 of 3 is removed, the former index 2 answers
    // to 1. To remove several, go from the highest index down.
    RefreshParams();
    return 0;
}

// --- CXMLLayer ------------------------------------------------------------------------------------

CXMLLayer::CXMLLayer(CXMLDocument* document, IXMLDOMNode* layerElement) : m_pDocument(document), m_pLayer(layerElement)
{
}

CXMLLayer::~CXMLLayer()
{
    // Drops the pointers only; the sets stay alive for the list that owns them.
    m_Sets.RemoveAll();
}

CString CXMLLayer::GetName()
{
    return m_pDocument->GetAttributeValue(m_pLayer, kName);
}

// The argument must not be this layer's own array, which is emptied before the loop reads it.
// Matching goes by name, not by element, so two Layer elements with the same name each collect the
// sets of both.
void CXMLLayer::CollectParameterSets(CXMLParameterSetArray& all)
{
    m_Sets.RemoveAll();
    const CString name = GetName();
    for (CXMLParameterSet* set : all)
        if (set && set->GetLayerName() == name)
            m_Sets.Add(set);
}

// --- The list of all sets -----------------------------------------------------------------------

void LoadParameterSets(CXMLDocument& document, CXMLParameterSetArray& sets)
{
    // Parameter sets belong to the current edition; the earlier one finds none.
    if (!Edition::HasXmlLayerEditor())
        return;
    _com_ptr_t<IXMLDOMNodeList> layers;
    if (document.GetElementsByTagName("Layer", &layers) != S_OK || !layers)
        return;
    const long layerCount = document.GetTotalNodesInList(layers);
    for (long i = 0; i < layerCount; ++i) {
        _com_ptr_t<IXMLDOMNode> layer;
        if (document.GetNodeByIndex(i, layers, &layer) != S_OK || !layer)
            continue;
        _com_ptr_t<IXMLDOMNodeList> children;
        if (document.GetChildren(layer, &children) != S_OK || !children)
            continue;
        const long count = document.GetTotalNodesInList(children);
        for (long j = 0; j < count; ++j) {
            _com_ptr_t<IXMLDOMNode> child;
            DOMNodeType type = NODE_INVALID;
            // Comments and text between elements are nodes too and are skipped: a comment followed
            // by two elements yields two sets.
            if (document.GetNodeByIndex(j, children, &child) != S_OK || !child ||
                FAILED(child->get_nodeType(&type)) || type != NODE_ELEMENT)
                continue;
            // The set holds its own reference to layer, so it can still read the layer name after
            // this loop's pointer is gone.
            sets.Add(new CXMLParameterSet(&document, layer, child));
        }
    }
}

void DeleteParameterSets(CXMLParameterSetArray& sets)
{
    for (CXMLParameterSet* set : sets)
        delete set;
    sets.RemoveAll();
}
