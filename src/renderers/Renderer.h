// CRenderer: the base of the renderers a sheet makes for the render descriptions of its
// entity description. Each renderer drives one renderer component and hands it to the sheet's
// group renderer, which the map control draws the sheet's map layer with.
#pragma once

#include "platform/com/DispatchDriver.h"
#include "platform/mfc/MapStringToString.h"
#include "platform/mfc/String.h"
#include "siblings/cobrant/TLengthUnit.h"

#include <cstdint>
#include <functional>
#include <memory>

class CEntityDesc;
class CEntitySymDesc;
class CFillDesc;
class CLineDesc;
class CMoGroupRendererEx;
class CMoRecordset;
class CPtSymDesc;
class CRenderDefault;
class CSpectrumAttributes;
class CSymbolDesc;
class CTCoordSys;
class CTextAttributes;

/// The value of a colour that is not set (the fore colour of an absent fill).
inline constexpr long kUnsetColor = -99999;
/// The colour value that means "no colour".
inline constexpr long kNoColor = 0x40000000;

/// Value-map modes of the renderer components.
enum : long
{
    kMapConstant = 1,
    kMapField = 0x40000001,          ///< the field's value per record, the entry as default
    kMapConstantWidth = static_cast<long>(static_cast<std::int32_t>(0x80000001u)),
    kMapFieldDefault = 0x10000001,   ///< integer and colour fields of annotations
    kMapSpectrum = 0x1000002,
    kMapSpectrumInterpolated = 0x1000003,
    kMapFieldSpectrum = 0x20000002,
};

/// The renderer of the default symbol (render type 1), driving "Faldrin.Renderer"; the base of
/// every other renderer. Made by the sheet, set up once, deleted by the sheet.
class CRenderer
{
public:
    CRenderer();
    CRenderer(const CRenderer&) = delete;
    CRenderer& operator=(const CRenderer&) = delete;
    /// Deletes the display length unit and releases the component.
    virtual ~CRenderer();

    // --- The fourteen virtual operations, in slot order --------------------------------------
    /// Creates the component; FALSE (after the exception's report) when it cannot be made.
    virtual BOOL CreateInterface();
    /// Attaches an existing component without taking a reference.
    virtual void AttachInterface(IDispatch* component);
    /// The whole set-up: component, common settings, the description's copy, the group.
    /// Non-zero when the renderer is ready and was added to the group renderer.
    virtual BOOL Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset* records,
                       CString& dataDirectory, int sheetType, CMoGroupRendererEx* group,
                       const CTCoordSys* storage, const CTCoordSys* display);
    /// The component (not AddRef'd); null when none was created.
    virtual IDispatch* GetInterface();
    virtual void SetDataDirectory(CString& directory);
    virtual void SetRenderType();
    virtual void SetEntityFlag(BOOL flag);
    virtual void SetShapeType(int shapeType);
    /// Storage records 1-3 and display records 1-3; 0 is success.
    virtual long SetRenderTransform(LPCSTR storage1, LPCSTR storage2, LPCSTR storage3, LPCSTR display1,
                                    LPCSTR display2, LPCSTR display3);
    /// Display records 1-3; 0 is success.
    virtual long SetDisplayCoordSys(LPCSTR display1, LPCSTR display2, LPCSTR display3);
    virtual int GetGroupIndex();
    /// Every recorded message followed by "\n"; empty when none.
    virtual CString& GetSetupMessages(CString& out);
    /// Records a message once (a repeated text is kept once).
    virtual void AddSetupMessage(LPCSTR message);

    // --- Non-virtual members ------------------------------------------------------------------
    /// The render type (mpRenderType code) of this renderer.
    int GetRenderType() const { return m_nRenderType; }
    /// The set-up messages as one text (the sheet's reading of them).
    CString GetSetupMessages();
    /// The geometry type of the entity description of the last set-up.
    int GetShapeType() const { return m_nShapeType; }
    const CString& GetSymbolDirectory() const { return m_strSymbolDirectory; }
    /// A size in unit converted into the display length unit; unchanged for 0, without a
    /// display unit, or for units 6, 7 and 71.
    double ConvertLength(double size, int unit) const;
    /// Tells a symbol object in which unit the sizes converted from unit are drawn: points and
    /// pixels on the output, degrees on a geographic display (measured there where the map is
    /// shown), the display's map units otherwise. Components that know no such member get nothing.
    void SetSymbolSizeUnits(COleDispatchDriver& symbol, int unit) const;
    /// The same conversion, under the name the subclasses' conversions use.
    double ConvertSizeToDisplay(double size, int unit) const { return ConvertLength(size, unit); }

    /// The common road of every Setup; 0 when it failed (reported).
    int PrepareSetup(CEntityDesc* entityDesc, CString& dataDirectory, int sheetType, const CTCoordSys* storage,
                     const CTCoordSys* display);
    /// Names the "IsPartial" field to the component for polygon descriptions that have it.
    void SetPartialField();
    /// Adds the component to the group renderer and keeps the index it was given.
    void AddToGroup(CMoGroupRendererEx* group);

    // --- Symbol conversions (the default symbol and the parts every renderer shares) ----------
    BOOL SetDefaultSymbol(const CRenderDefault* desc, int geometryType);
    int SetPointSymbol(COleDispatchDriver& symbol, const CPtSymDesc* desc, int placement, int value9, int value10,
                       int value11);
    void SetMarkerSymbol(COleDispatchDriver& symbol, int markerCode, int placement, const CLineDesc* line,
                         const CFillDesc* fill, double size, double secondSize, int value9, int value10, int value11);
    void SetPictureSymbol(COleDispatchDriver& symbol, const char* path, int placement, const CLineDesc* line,
                          const CFillDesc* fill, double size, double secondSize, int value9, int value10, int value11,
                          long replacementColor, long replacementWidth);
    void SetTrueTypeSymbol(COleDispatchDriver& symbol, const char* faceName, BOOL bold, int character, int placement,
                           long color, double size, double secondSize, int value9, int value10, int value11);
    int SetLineFromDesc(COleDispatchDriver& line, const CLineDesc* desc);
    void SetLineSymbol(COleDispatchDriver& line, int style, int join, int cap, double width, long color);
    void SetPatternLineSymbol(COleDispatchDriver& line, int style, int join, int cap, double width,
                              const CFillDesc& fill);
    void SetLineFillColor(COleDispatchDriver& fill, long color);
    /// A paint's colour: the first of a set-up binds "CustomClr" unless suppressed.
    void SetColorSource(COleDispatchDriver& paint, long color);
    int SetFillFromDesc(COleDispatchDriver& fill, const CFillDesc* desc);
    void SetFillSymbol(COleDispatchDriver& fill, const CFillDesc& desc);
    void SetDefaultSpectrum(const CSpectrumAttributes& spectrum, const CSymbolDesc* desc);
    void SetMarkerSpectrum(const CSpectrumAttributes& spectrum, COleDispatchDriver& symbol);
    void SetSpectrumColors(const CSpectrumAttributes& spectrum, COleDispatchDriver& colorMap);
    /// Writes a spectrum into a colour source (nothing with fewer than two datums).
    void SetSpectrum(const CSpectrumAttributes& spectrum, COleDispatchDriver& colorSource);
    /// Makes an OLE font of the attributes in font (a new object, the caller's reference) and
    /// gives the height (display units), rotation and the text, border and fill colours.
    void InitTextFont(IDispatch*& font, double& height, double& rotation, long& textColor, long& borderColor,
                      long& fillColor, const CTextAttributes* text);
    /// The same for the subclasses' text symbols: height, angle, colour and two further values.
    void SetTextFont(IDispatch*& font, double& height, int& angle, DWORD& color, DWORD& further1, DWORD& further2,
                     const CTextAttributes* text);
    void SetConstantSize(COleDispatchDriver& sizeMap, double size);
    void SetFieldSize(COleDispatchDriver& sizeMap, const char* field, double size);
    void SetConstantNumber(COleDispatchDriver& numberSource, double value);
    void SetFieldNumber(COleDispatchDriver& numberSource, const char* field, double defaultValue);
    static int MapLineStyle(int style);
    static int MapLineJoin(int join);
    static int MapLineCap(int cap);
    static int MapMarkerStyle(int style);
    static int MapLibraryPlacement(int index, int& value9, int& value10, int& value11);

    /// A sub-object of a component object, fetched as a property get of dispid (empty driver
    /// when object is empty or answers no object).
    static COleDispatchDriver GetObject(COleDispatchDriver& object, DISPID dispid);

    // --- Renderer classes added by other modules -------------------------------------------------
    using Maker = std::function<std::unique_ptr<CRenderer>()>;
    /// Registers the renderer class of a render type that the sheets make through the registry
    /// (the pie renderers); a later registration replaces the earlier one, which is returned.
    static Maker RegisterRendererClass(int renderType, Maker maker);
    /// A new renderer of a registered class; null when none is registered for the type.
    [[nodiscard]] static std::unique_ptr<CRenderer> MakeRegistered(int renderType);

protected:
    /// Fills the symbol directory from the product's data directory; false when there is none.
    BOOL GetSymbolDirectory();
    /// Creates a component of progId into driver; FALSE after the exception's report.
    static BOOL CreateComponent(COleDispatchDriver& driver, const char* progId);
    /// Releases a subclass's component driver.
    static void ReleaseComponent(COleDispatchDriver& driver);
    /// Writes a colour into a colour source: the first plain colour of a set-up binds
    /// "CustomClr" (unless suppressed), later ones are constants.
    void SetRecordColor(COleDispatchDriver& colors, long color);

    int m_nShapeType = 0;
    COleDispatchDriver m_Server;        ///< "Faldrin.Renderer"; empty in every subclass
    int m_nRenderType = 1;
    int m_nGroupIndex = 0;
    CEntityDesc* m_pEntityDesc = nullptr; ///< not owned
    CString m_strSymbolDirectory;
    std::unique_ptr<CTLengthUnit> m_pDisplayLengthUnit;
    int m_bCustomColorBound = 0;
    int m_bCustomColorSuppressed = 0;
    CMapStringToString m_SetupMessages{10};
};

/// The base of the renderers that drive a component of their own: the base driver stays empty,
/// and the common operations go to the own component by the DISPIDs of its main interface.
class CComponentRenderer : public CRenderer
{
public:
    /// The component's ProgID and the DISPIDs of its common members (the render type is put
    /// at DISPID 1 in every component). DISPID_UNKNOWN: the component has no such member and
    /// the operation stays the base's.
    struct Members
    {
        const char* progId;
        DISPID dataDirectory;   ///< method (BSTR)
        DISPID shapeType;       ///< put (I4)
        DISPID renderTransform; ///< method (six BSTRs) returning I4
        DISPID entityFlag;      ///< put (BOOL)
    };

    /// Releases the component.
    ~CComponentRenderer() override;

    BOOL CreateInterface() override;
    void AttachInterface(IDispatch* component) override;
    IDispatch* GetInterface() override;
    void SetDataDirectory(CString& directory) override;
    void SetRenderType() override;
    void SetEntityFlag(BOOL flag) override;
    void SetShapeType(int shapeType) override;
    long SetRenderTransform(LPCSTR storage1, LPCSTR storage2, LPCSTR storage3, LPCSTR display1, LPCSTR display2,
                            LPCSTR display3) override;

protected:
    CComponentRenderer(int renderType, const Members& members);

    /// The set-up of a subclass that copies one kind of render description: PrepareSetup, the
    /// copy (a zero result ends the set-up with it), then the group; the copy's result. A
    /// description of another kind fails the set-up, recording notThisKind when given.
    template <class Desc, class Self>
    BOOL SetupCopying(int (Self::*copy)(const Desc&), const char* notThisKind, const CSymbolDesc* renderDesc,
                      CEntityDesc* entityDesc, CString& dataDirectory, int sheetType, CMoGroupRendererEx* group,
                      const CTCoordSys* storage, const CTCoordSys* display)
    {
        if (!PrepareSetup(entityDesc, dataDirectory, sheetType, storage, display))
            return 0;
        const auto* desc = dynamic_cast<const Desc*>(renderDesc);
        if (!desc) {
            if (notThisKind)
                AddSetupMessage(notThisKind);
            return 0;
        }
        const int result = (static_cast<Self*>(this)->*copy)(*desc);
        if (result)
            AddToGroup(group);
        return result;
    }

    COleDispatchDriver m_Component;

private:
    Members m_Members;
};
