// CWktString: describes a coordinate system to the user from its well-known text (WKT), parsed
// into a tree of CParameter nodes.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"

class CMoMapLayer;
class CParameter;

/// The children of a CParameter, in text order. Owns its elements.
class CParameterList : public CPositionList<CParameter*>
{
public:
    CParameterList() : CPositionList<CParameter*>(10) {}
    ~CParameterList();
    CParameterList(const CParameterList&) = delete;
    CParameterList& operator=(const CParameterList&) = delete;
};

/// One node of a parsed WKT text: a keyword with its bracket, or a value. Names are kept
/// exactly as written (quotes, spaces and signs included).
class CParameter
{
public:
    CParameter() { Initialize(); }
    virtual ~CParameter();
    CParameter(const CParameter&) = delete;
    CParameter& operator=(const CParameter&) = delete;

    CString GetName() const { return m_strName; }
    /// This node, else its children in order, else each child's subtree in order: the first
    /// node named exactly name (case-sensitive, not trimmed); null when none.
    CParameter* FindParameter(const char* name);
    /// The name of the child at position (0 is the first); empty when there is none.
    CString GetChildName(int position) const;

    CParameter* m_pParent = nullptr;    // not owned; null for the root
    CString m_strName;
    CParameterList* m_pChildren = nullptr; // owned
    int m_nStart = -1;                  // the open bracket; -1 for a value, -2 for a parsed root
    int m_nEnd = -1;                    // the matching close bracket

private:
    void Initialize();
    CParameter* FindParameter(const char* name, int depth);
};

/// A coordinate-system object of a map layer and its WKT text, with a two-line summary and an
/// indented listing of the text's tree.
class CWktString
{
public:
    CWktString();
    /// The copy takes its own reference to the coordinate-system object.
    CWktString(const CWktString& other);
    /// Gives back the reference held, then takes one to other's object.
    CWktString& operator=(const CWktString& other);
    virtual ~CWktString();

    /// Takes the coordinate-system object of the layer (property 14). False, holding none,
    /// when the property is not an object; the text is not touched.
    bool GetCoordsFromMapLayer(CMoMapLayer& layer);
    /// Fetches the text from the object ("ReturnDescription"); false, keeping the old text,
    /// without an object, without that member or when the call fails.
    bool Initialize();
    /// The object's "Name"; empty when there is no object or no such member.
    CString GetCoordsName() const;

    CString GetWktString() const { return m_strWkt; }
    void SetWktString(const char* text) { m_strWkt = text; }

    /// Parses the text into root's children (appended to what it holds); nothing for a null
    /// root or an empty text. The caller owns root.
    void ParseWktString(CParameter* root) const;

    /// "System: name (unit)" and "\nDatum: geographic name (datum)", or the geographic form;
    /// empty when the text names neither.
    CString GetUIDescription() const;
    /// Every node of the text: bracketed nodes on lines of their own, indented two spaces per
    /// level, values after them, each element followed by ", ".
    CString GetFullDescription() const;

    /// Brackets nested deeper than this are kept as the text of one value.
    static constexpr int kMaxDepth = 64;

private:
    void ReleaseCoords();
    bool InitializeFromVariant(VARIANT& value);
    bool InitializeFromDispatch(IDispatch* dispatch);
    long GetDispID(IDispatch* dispatch, const char* name) const;
    void RecurseParseWktString(CParameter* node, int depth) const;
    void ParseWktParameters(CParameter* node, int depth) const;
    int FindClose(int open) const;
    static int ReverseFind(const CString& text, char ch, int start);
    CString GetUIDescription(const CParameterList* list, int depth) const;

    IDispatch* m_pCoords = nullptr; // one reference held
    CString m_strWkt;
    CString m_strOpen;
    CString m_strClose;
    char m_chSeparator = ',';
};
