// CAD sheets: one kind of feature (areas, lines, points or texts) of a CAD drawing in the
// layer's data folder, read through the map objects' CAD reader. The drawing is never written.
#pragma once

#include "sheets/Sheet.h"

#include <memory>

class CDataConnection;

/// What the four kinds of CAD sheet share: the drawing's folder, the reader's database prefix
/// of the kind, an own data connection, the record prefix and opening.
class CCADBaseSheet : public CSheet
{
    DECLARE_SERIAL(CCADBaseSheet)
public:
    CCADBaseSheet();
    ~CCADBaseSheet() override;

    int SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder) override;
    CString MakeObjectGroupName(SheetType type, const CEntityDesc* desc, const char* name) override;
    long SearchByDistance(IDispatch* searchShape, CEntities& found, tagDPNT2D* points, long count, double distance,
                          const char* expression) override;
    long SearchShape(IDispatch* searchShape, CEntities& found, tagDPNT2D* points, long count, short method,
                     const char* expression) override;
    bool HasEnabledRenderDescs() override;
    long RecreateExtents() override;
    bool CreateFiles(CEntityDesc* desc) override;
    bool CreateObjectFiles() override;
    bool OpenObjectFiles(mpSheetAccess mode, CSheetAccessException* error) override;
    bool CloseObjectFiles() override;

    CString GetPrefix() const { return m_strPrefix; }
    CString GetDrawingFolder() const { return m_strDrawingFolder; }
    /// The own connection (prefix + drawing folder); null when it could not be made.
    CDataConnection* GetOwnConnection() const { return m_pConnection.get(); }

    /// The stored drawing folder moved into the current project: the folder without its last
    /// two components is replaced by the project folder when it differs from it. Unchanged
    /// without a project.
    static CString RebaseFolder(const CString& stored, const CString& projectFolder);
    /// MapObjects fill style of an mpFillType code.
    static short FillStyleOf(int fillType);
    /// MapObjects marker style of an mpPointMarkerStyle code.
    static short MarkerStyleOf(int markerStyle);

protected:
    /// A sheet of one kind, named by its database prefix.
    explicit CCADBaseSheet(const char* prefix);
    /// Writes or reads the CAD part of the record (without the shared part).
    void SerializeCADPrefix(CArchive& ar);
    /// Creates a "MapObjects2.ValueMapRenderer" for symbolType with its default symbol set up
    /// from the description, and makes it the layer's renderer. False without a layer.
    int SetupValueMapRenderer(int symbolType);

    CString m_strPrefix;
    CString m_strReserved;
    CString m_strDrawingFolder;
    std::unique_ptr<CDataConnection> m_pConnection;
};

class CCADAreaSheet : public CCADBaseSheet
{
    DECLARE_SERIAL(CCADAreaSheet)
public:
    CCADAreaSheet() : CCADBaseSheet("[CADArea]") {}
    ~CCADAreaSheet() override = default;
    int SetupRenderers(const CTCoordSys* const display) override { return SetupValueMapRenderer(2); }
};

class CCADLineSheet : public CCADBaseSheet
{
    DECLARE_SERIAL(CCADLineSheet)
public:
    CCADLineSheet() : CCADBaseSheet("[CADLine]") {}
    ~CCADLineSheet() override = default;
    int SetupRenderers(const CTCoordSys* const display) override { return SetupValueMapRenderer(1); }
};

class CCADPointSheet : public CCADBaseSheet
{
    DECLARE_SERIAL(CCADPointSheet)
public:
    CCADPointSheet() : CCADBaseSheet("[CADPoint]") {}
    ~CCADPointSheet() override = default;
    int SetupRenderers(const CTCoordSys* const display) override { return SetupValueMapRenderer(0); }
};
