// Render descriptions: how an entity type is drawn by one kind of renderer.
#pragma once

#include "platform/mfc/String.h"
#include "siblings/entivel/EntivelTypes.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class CArchive;
class CSpectrumAttributes;

/// A render description: its render type (mpRenderType code), name, enabled flag and the
/// settings of its kind. The base class keeps settings as named texts; the library's own
/// kinds (RenderDescs.h) add typed settings after them, and renderer modules may derive and
/// register kinds of their own, so descriptions of kinds unknown to this library still load,
/// compare and store unchanged.
class CSymbolDesc
{
public:
    explicit CSymbolDesc(int type = mpRenderDefault, const char* name = "");
    virtual ~CSymbolDesc() = default;
    CSymbolDesc(const CSymbolDesc&) = default;
    CSymbolDesc& operator=(const CSymbolDesc&) = default;

    int GetType() const { return m_nType; }
    CString GetName() const { return m_strName; }
    void SetName(const char* name) { m_strName = name; }
    BOOL IsEnabled() const { return m_bEnabled; }
    void Enable(BOOL enabled) { m_bEnabled = enabled ? TRUE : FALSE; }

    /// Named settings of the description (kind-specific classes may keep theirs elsewhere).
    CString GetSetting(const char* key) const;
    void SetSetting(const char* key, const char* value);
    const std::map<CString, CString>& GetSettings() const { return m_Settings; }

    /// The spectrum flag of kinds that can colour by a spectrum; FALSE for the others.
    virtual BOOL GetSpectrumFlag() const { return FALSE; }
    /// Whether the description colours by its spectrum; FALSE for kinds without one.
    virtual BOOL UsesSpectrum() const { return FALSE; }
    /// The description's spectrum; null for kinds without one. Owned by the description.
    virtual const CSpectrumAttributes* GetSpectrumAttributes() const { return nullptr; }
    /// Fits the drawing size to a new map: the base keeps it as the "DefaultSize" setting
    /// (map units); kinds with a symbol size set it in units (mpMapSizeUnits).
    virtual void SetDefaultSize(double size, int units);

    /// A copy of the same kind; the caller owns it.
    [[nodiscard]] virtual CSymbolDesc* CopyVirtual() const { return new CSymbolDesc(*this); }
    /// Same kind, type, name, enabled flag and settings.
    virtual bool IsEqual(const CSymbolDesc& other) const;

    /// Writes or reads the kind-specific part; the base writes the named settings.
    virtual void SerializeSettings(CArchive& ar);
    /// Writes the description's record (type, name, enabled, settings); storing only, as a
    /// record is read with Load.
    void Serialize(CArchive& ar);
    /// Reads a record written by Serialize into a new description of the registered kind for
    /// its type (the base kind when none is registered); the caller owns it.
    [[nodiscard]] static CSymbolDesc* Load(CArchive& ar);

    using Factory = std::function<std::unique_ptr<CSymbolDesc>()>;
    /// Registers the class that describes a render type; a later registration replaces it,
    /// and registrations take precedence over the library's own kinds.
    static void RegisterKind(int type, Factory factory);
    /// A new description of the type: the registered kind, else the library's own kind for
    /// the type, else the base kind. Caller owns it.
    [[nodiscard]] static std::unique_ptr<CSymbolDesc> Create(int type);

    bool operator==(const CSymbolDesc& other) const { return IsEqual(other); }
    bool operator!=(const CSymbolDesc& other) const { return !IsEqual(other); }

protected:
    void SetType(int type) { m_nType = type; }
    /// For kinds whose settings block grew a part of their own after the named settings:
    /// true when storing, or when a loading block still holds that part (blocks written
    /// before the part existed end after the named settings).
    static bool HasKindPart(CArchive& ar);

private:
    int m_nType;
    CString m_strName;
    BOOL m_bEnabled = TRUE;
    std::map<CString, CString> m_Settings;
    // Settings block of a kind this process does not know, kept to be written back unchanged.
    std::vector<BYTE> m_RawSettings;
};
