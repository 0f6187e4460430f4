/*
 * Creates, compares and archives render descriptions whose class depends on their type code.
 * Create asks the registered factories first, then the built-in kinds, and falls back to the base
 * class. Load reads a settings block whole, has Create make the object and lets that object parse
 * the block from memory; a base object that cannot parse it keeps the bytes, and Serialize writes
 * them back. A kind must be registered before its descriptions are created or loaded, as existing
 * objects do not change class.
 */
#include "siblings/entivel/SymbolDesc.h"

#include "platform/mfc/File.h"
#include "siblings/entivel/EntivelArchive.h"
#include "siblings/entivel/RenderDescs.h"

#include <vector>

#include <mutex>
#include <typeinfo>

namespace {

// The map is read and changed only while the mutex is held.
struct KindRegistry
{
    std::mutex mutex;
    std::map<int, CSymbolDesc::Factory> factories;
};

KindRegistry& Registry()
{
    // Built on first use, so a kind may register during static initialisation of another module.
    static KindRegistry registry;
    return registry;
}

} // namespace

CSymbolDesc::CSymbolDesc(int type, const char* name) : m_nType(type), m_strName(name)
{
}

CString CSymbolDesc::GetSetting(const char* key) const
{
    auto it = m_Settings.find(CString(key));
    // A missing key and a key with an empty value give the same answer.
    return it == m_Settings.end() ? CString() : it->second;
}

void CSymbolDesc::SetSetting(const char* key, const char* value)
{
    m_Settings[CString(key)] = CString(value);
    // Serialize prefers raw bytes to named settings, so keeping them would hide the new value.
    m_RawSettings.clear();
}

bool CSymbolDesc::IsEqual(const CSymbolDesc& other) const
{
    return typeid(*this) == typeid(other) && m_nType == other.m_nType && m_strName == other.m_strName &&
           m_bEnabled == other.m_bEnabled && m_Settings == other.m_Settings && m_RawSettings == other.m_RawSettings;
}

void CSymbolDesc::RegisterKind(int type, Factory factory)
{
    KindRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    // An empty factory removes the registration, after which Create falls back to the built-in or
    // base kind.
    if (factory)
        registry.factories[type] = std::move(factory);
    else
        registry.factories.erase(type);
}

void CSymbolDesc::SetDefaultSize(double size, int /*units*/)
{
    CString text;
    // Seventeen significant digits let the text convert back to the same double.
    text.Format("%.17g", size);
    SetSetting("DefaultSize", text);
}

bool CSymbolDesc::HasKindPart(CArchive& ar)
{
    return ar.IsStoring() || !entivel_detail::AtEnd(ar);
}

std::unique_ptr<CSymbolDesc> CSymbolDesc::Create(int type)
{
    // The factory is copied under the lock and called after its release, so a factory that itself
    // calls Create or RegisterKind does not deadlock.
    Factory factory;
    {
        KindRegistry& registry = Registry();
        std::lock_guard lock(registry.mutex);
        auto it = registry.factories.find(type);
        if (it != registry.factories.end())
            factory = it->second;
    }
    std::unique_ptr<CSymbolDesc> desc = factory ? factory() : entivel_detail::CreateBuiltInRenderKind(type);
    if (!desc)
        desc = std::make_unique<CSymbolDesc>(type);
    // A factory may build its object with another type code; the requested one must win, or the
    // record would be stored under the wrong type.
    desc->SetType(type);
    return desc;
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// Settings of the base kind: count, then key and value texts.
void CSymbolDesc::SerializeSettings(CArchive& ar)
{
    using namespace entivel_detail;
    if (ar.IsStoring()) {
        ar.WriteCount(m_Settings.size());
        for (const auto& [key, value] : m_Settings)
            ar << key << value;
        return;
    }
    // Filled aside so that a failed read keeps the old settings; for a repeated key the last value
    // wins.
    std::map<CString, CString> settings;
    const DWORD_PTR count = ReadCheckedCount(ar);
    for (DWORD_PTR i = 0; i < count; ++i) {
        CString key, value;
        ar >> key >> value;
        settings[key] = value;
    }
    m_Settings = std::move(settings);
}

// Record: type (32-bit), name, enabled (32-bit), then the kind's settings as a block: its
// length (32-bit) and bytes. The block lets a reader that does not know the kind keep the
// settings unread and write them back unchanged.
void CSymbolDesc::Serialize(CArchive& ar)
{
    // The type code decides the class, so it must be read before an object exists; that is why
    // loading is left to the static Load.
    if (!ar.IsStoring()) {
        AfxThrowArchiveException(CArchiveException::readOnly, ar.m_strFileName);
    }
    ar << static_cast<LONG>(m_nType) << m_strName << static_cast<LONG>(m_bEnabled);
    if (!m_RawSettings.empty()) {
        ar << static_cast<DWORD>(m_RawSettings.size());
        ar.Write(m_RawSettings.data(), static_cast<UINT>(m_RawSettings.size()));
        return;
    }
    CMemFile block;
    {
        CArchive blockAr(&block, CArchive::store);
        SerializeSettings(blockAr);
        // Closing flushes the archive's buffer into the block; the length taken below would
        // otherwise miss bytes.
        blockAr.Close();
    }
    const DWORD length = static_cast<DWORD>(block.GetLength());
    ar << length;
    if (length)
        ar.Write(block.GetData(), length);
}

CSymbolDesc* CSymbolDesc::Load(CArchive& ar)
{
    using namespace entivel_detail;
    LONG type = 0, enabled = 0;
    CString name;
    DWORD length = 0;
    ar >> type >> name >> enabled >> length;
    // Checked before the allocation, so a damaged length cannot demand a huge buffer.
    if (length > kMaxRecordCount)
        AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
    std::vector<BYTE> bytes(length);
    if (length && ar.Read(bytes.data(), length) != length)
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);

    std::unique_ptr<CSymbolDesc> desc = Create(type);
    desc->m_strName = name;
    desc->m_bEnabled = enabled ? TRUE : FALSE;
    bool understood = false;
    try {
        CMemFile block(bytes.data(), length);
        CArchive blockAr(&block, CArchive::load);
        desc->SerializeSettings(blockAr);
        // Every byte must be consumed. The archive reads ahead, so the file position can reach the
        // end while unread bytes remain in the buffer; both tests are needed.
        understood = blockAr.IsBufferEmpty() && block.GetPosition() == length;
        blockAr.Close();
    } catch (CException* e) {
        // A parse failure only means the block was not understood, which is handled below.
        e->Delete();
    }
    if (!understood) {
        // A kind registered by a module this process has not loaded: keep its bytes.
        const CSymbolDesc& made = *desc;
        // A specific class that cannot read its own block signals a bad record; only the base
        // class may keep unknown bytes.
        if (typeid(made) != typeid(CSymbolDesc))
            AfxThrowArchiveException(CArchiveException::badSchema, ar.m_strFileName);
        // The base may have parsed leading named settings before stopping short of the end; they
        // are dropped because the raw bytes already contain them.
        desc->m_Settings.clear();
        desc->m_RawSettings.assign(bytes.begin(), bytes.end());
    }
    return desc.release();
}
