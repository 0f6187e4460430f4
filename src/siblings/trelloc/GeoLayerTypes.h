// CGeoLayerTypes: the table of layer types, read from the product's layer-type file.
#pragma once

#include "siblings/trelloc/GeoNamesAndIds.h"

/// The layer types: names with ids, read from a text file. The file holds one type per line,
/// the id (a positive decimal number), blanks or a tab, then the name up to the end of the
/// line; blank lines and lines starting with '#' are skipped. UTF-8.
class CGeoLayerTypes : public CGeoNamesAndIds
{
public:
    /// The name of the layer-type file in the product's data folder.
    static constexpr const char* kFileName = "LayerTypes.txt";

    /// Reads the file (the table is emptied first). A file that cannot be read, a line that is
    /// not "id name", a repeated id or name, or a file without types leaves the table empty.
    /// Returns TRUE when the types were read, FALSE otherwise.
    int Load();
    /// The file Load reads: the one set with SetFileName, else kFileName in the product's
    /// data folder.
    CString GetFileName() const;
    /// Makes Load read another file (empty: the product's file again).
    void SetFileName(LPCSTR path) { m_strFileName = path; }
    /// The reason the last Load failed (naming the file and the line); empty after a success.
    const CString& GetLastError() const { return m_strLastError; }

private:
    CString m_strFileName;
    CString m_strLastError;
};
