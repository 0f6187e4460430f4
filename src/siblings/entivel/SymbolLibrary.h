// Well-symbol libraries: keyed point symbols with legends, read from the product's "*.wlb"
// files.
#pragma once

#include "platform/mfc/String.h"
#include "siblings/entivel/ClonePtr.h"
#include "siblings/entivel/Symbology.h"

#include <vector>

class CArchive;

/// One entry of a symbol library: the key value it stands for, its legend, its ordinal in
/// the library and its point symbol.
class CLibraryEntry
{
public:
    CLibraryEntry() = default;
    CLibraryEntry(const char* key, const char* legend, const CPtSymDesc* symbol)
        : m_strKey(key), m_strLegend(legend) { m_pSymbol.assign(symbol); }

    CString GetKeyValue() const { return m_strKey; }
    void SetKeyValue(const char* key) { m_strKey = key; }
    CString GetLegendText() const { return m_strLegend; }
    void SetLegendText(const char* legend) { m_strLegend = legend; }
    /// Position of the entry among all entries of its library, from 0.
    int GetCount() const { return m_nCount; }
    void SetCount(int count) { m_nCount = count; }
    /// The entry's symbol; null when it has none. Owned by the entry.
    const CPtSymDesc* GetPointSymbolDesc() const { return m_pSymbol.get(); }
    void SetPointSymbolDesc(const CPtSymDesc* symbol) { m_pSymbol.assign(symbol); }

    void Serialize(CArchive& ar);
    bool operator==(const CLibraryEntry& other) const = default;

private:
    CString m_strKey;
    CString m_strLegend;
    int m_nCount = 0;
    entivel_detail::CClonePtr<CPtSymDesc> m_pSymbol;
};

/// A library of point symbols keyed by a text value, with one entry as the default symbol.
/// Library files are "<name>.wlb" in a folder; the format is an XML document of ours:
///   <WellSymbolLibrary version="1" default="KEY">
///     <Entry key="OIL" legend="Oil well"><Metafile file="oil.emf" size="12" units="6"
///       replaceColor="1" color="255" replaceWidths="0" width="1"/></Entry> ...
/// Symbols are <Metafile>, <Picture file>, <Marker style color fill> or <TrueType face
/// char color bold>, each with size, units and placement.
class CSymbolLibrary
{
public:
    /// Load results.
    enum LoadResult : int { LoadOk = 0, LoadNoFile = 1, LoadBadFile = 2, LoadBadName = 3 };

    explicit CSymbolLibrary(int subject = 0, int type = 0) : m_nSubject(subject), m_nType(type) {}

    int GetSubject() const { return m_nSubject; }
    int GetType() const { return m_nType; }
    /// The library's name (its file name without folder and extension); empty until loaded.
    CString GetName() const { return m_strName; }

    /// Reads "<name>.wlb" from folder into this library, replacing its entries. Returns
    /// LoadOk, or LoadNoFile, LoadBadFile or LoadBadName (a name that is not a plain file
    /// name), leaving the library as it was.
    int LoadLibrary(const char* name, int subject, const char* folder);
    int LoadLibraryA(const char* name, int subject, const char* folder) { return LoadLibrary(name, subject, folder); }
    /// Writes the library as "<name>.wlb" in folder (atomically). False on failure.
    bool SaveLibrary(const char* name, const char* folder) const;

    int GetEntryCount() const { return static_cast<int>(m_Entries.size()); }
    /// Walks the entries: GetFirstEntry sets pos, GetNextEntry advances it; null at the end.
    const CLibraryEntry* GetFirstEntry(int& pos) const;
    const CLibraryEntry* GetNextEntry(int& pos) const;
    /// The entry whose key equals key (case ignored); null when none.
    const CLibraryEntry* Find(const char* key) const;
    /// Appends a copy of entry, numbered after the others.
    void AddEntry(const CLibraryEntry& entry);
    /// The default symbol's entry; null when the library has none.
    const CLibraryEntry* GetDefaultSymbol() const;
    /// Makes the entry of key the default symbol; false (no default) when there is none.
    bool SetDefaultSymbol(const char* key);
    void RemoveAll();

    void Serialize(CArchive& ar);
    bool operator==(const CSymbolLibrary& other) const = default;

private:
    int m_nSubject;
    int m_nType;
    CString m_strName;
    std::vector<CLibraryEntry> m_Entries;
    int m_nDefault = -1;
};
