// CCADTextSheet: the texts of a CAD drawing, copied once into a line shapefile set of the
// sheet's own (the text table) and drawn with their colours by a label renderer.
#pragma once

#include "sheets/CADBaseSheet.h"

#include <vector>

/// One entry of a text sheet's palette: its position and its colour (0x00BBGGRR).
struct CIndexAndColor
{
    int index = 0;
    int color = 0;
};

class CCADTextSheet : public CCADBaseSheet
{
    DECLARE_SERIAL(CCADTextSheet)
public:
    CCADTextSheet();
    ~CCADTextSheet() override;

    int SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder) override;
    int SetupRenderers(const CTCoordSys* const display) override;
    bool CreateObjectFiles() override;
    bool OpenObjectFiles(mpSheetAccess mode, CSheetAccessException* error) override;

    /// Copies the drawing's texts into the text table (replacing an older one).
    bool BuildTextTable();

    /// The colour of a CAD colour number.
    static COLORREF ColorOfCADColor(long cadColor);
    /// The index of a colour in the colour table, appending it when new.
    int IndexOfColor(COLORREF color);
    /// The colour of an index; -1 when none.
    long ColorOfIndex(int index) const;
    const std::vector<CIndexAndColor>& GetColorTable() const { return m_ColorTable; }
    CString GetTextTableName() const { return m_strTextTable; }
    /// The text table's name for an object-group name: "." replaced by "_", then "_TLUT".
    static CString MakeTextTableName(const CString& groupName);

private:
    /// Takes the text table's data set and opens its layer, records and fields; on failure the
    /// files are closed.
    bool AttachTextTable(IDispatch* dataset);

    CString m_strTextTable;
    std::vector<CIndexAndColor> m_ColorTable;
};
