// The over-posting corrections of a layer and their archive record.
#include "layerdocs/OverPostingCorrections.h"

#include "platform/mfc/Archive.h"
#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/EntivelTypes.h"
#include "siblings/entivel/TableXchg.h"

#include <algorithm>

IMPLEMENT_DYNCREATE(COverPostingCorrections, CObject)

namespace {

constexpr DWORD kOverPostedTextType = MakeEntityTypeKey(0, 402);
// The word that opens the current form of the moved posts; read and ignored.
constexpr DWORD kMovedPostsLead = 1;

} // namespace

// --- CMapMovedPosts ---------------------------------------------------------------------------

unsigned COverPostingCorrections::CMapMovedPosts::HashKey(const char* key)
{
    // Characters count as signed values: stored files list their entries in this order.
    unsigned hash = 0;
    for (; key && *key; ++key)
        hash = (hash << 5) + hash + static_cast<unsigned>(static_cast<int>(static_cast<signed char>(*key)));
    return hash;
}

const COverPostingCorrections::CMapMovedPosts::Assoc*
COverPostingCorrections::CMapMovedPosts::Find(const char* key) const
{
    const Bucket& bucket = m_Buckets[BucketOf(key)];
    const auto it = std::find_if(bucket.begin(), bucket.end(), [&](const Assoc& a) { return a.key == key; });
    return it == bucket.end() ? nullptr : &*it;
}

CEntity* COverPostingCorrections::CMapMovedPosts::Lookup(const char* key) const
{
    const Assoc* assoc = Find(key ? key : "");
    return assoc ? assoc->entity.get() : nullptr;
}

void COverPostingCorrections::CMapMovedPosts::SetAt(const char* key, std::unique_ptr<CEntity> entity)
{
    if (!key)
        key = "";
    if (!entity) {
        RemoveKey(key);
        return;
    }
    Bucket& bucket = m_Buckets[BucketOf(key)];
    for (Assoc& assoc : bucket)
        if (assoc.key == key) {
            assoc.entity = std::move(entity);
            return;
        }
    // A new entry goes to the front of its bucket.
    bucket.insert(bucket.begin(), Assoc{CString(key), std::move(entity)});
    ++m_nCount;
}

bool COverPostingCorrections::CMapMovedPosts::RemoveKey(const char* key)
{
    if (!key)
        key = "";
    Bucket& bucket = m_Buckets[BucketOf(key)];
    const auto it = std::find_if(bucket.begin(), bucket.end(), [&](const Assoc& a) { return a.key == key; });
    if (it == bucket.end())
        return false;
    bucket.erase(it);
    --m_nCount;
    return true;
}

void COverPostingCorrections::CMapMovedPosts::RemoveAll()
{
    for (Bucket& bucket : m_Buckets)
        bucket.clear();
    m_nCount = 0;
}

std::vector<CString> COverPostingCorrections::CMapMovedPosts::GetKeys() const
{
    std::vector<CString> keys;
    keys.reserve(static_cast<size_t>(m_nCount));
    for (const Bucket& bucket : m_Buckets)
        for (const Assoc& assoc : bucket)
            keys.push_back(assoc.key);
    return keys;
}

void COverPostingCorrections::CMapMovedPosts::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << kMovedPostsLead;
        ar << static_cast<LONG>(m_nCount);
        for (Bucket& bucket : m_Buckets)
            for (Assoc& assoc : bucket) {
                ar << assoc.key;
                assoc.entity->Serialize(ar);
            }
        return;
    }
    DWORD lead = 0;
    ar >> lead;
    RemoveAll();
    LONG count = 0;
    ar >> count;
    for (LONG i = 0; i < count; ++i) {
        CString key;
        ar >> key;
        auto entity = std::make_unique<CEntity>();
        entity->Serialize(ar);
        SetAt(key, std::move(entity));
    }
}

// --- COverPostingCorrections ------------------------------------------------------------------

COverPostingCorrections::COverPostingCorrections() = default;

COverPostingCorrections::~COverPostingCorrections() = default;

bool COverPostingCorrections::IsPost(const CEntity& entity)
{
    return entity.GetTypeID() == kOverPostedTextType;
}

CString COverPostingCorrections::MakePostKey(const CEntity& post)
{
    CString dataId;
    LONG renderId = 0;
    if (const CTableXchg* row = post.GetTableXchg()) {
        row->GetFieldData("DataId", dataId);
        row->GetFieldData("RenderId", renderId);
    }
    CString key;
    key.Format("%s~%ld", dataId, static_cast<long>(renderId));
    return key;
}

int COverPostingCorrections::IsPostDeleted(const CString& key) const
{
    return m_DeletedPosts.Find(key) ? 1 : 0;
}

void COverPostingCorrections::AddDeletedPost(const CString& key)
{
    m_DeletedPosts.AddTail(key);
}

void COverPostingCorrections::DeleteDeletedPost(const CString& key)
{
    if (POSITION pos = m_DeletedPosts.Find(key))
        m_DeletedPosts.RemoveAt(pos);
}

void COverPostingCorrections::RemoveAllDeletedPosts()
{
    m_DeletedPosts.RemoveAll();
}

int COverPostingCorrections::IsPostMoved(const CString& key) const
{
    return m_MovedPosts.Lookup(key) ? 1 : 0;
}

int COverPostingCorrections::GetMovedPostInfo(const CString& key, CEntity& post) const
{
    const CEntity* stored = m_MovedPosts.Lookup(key);
    if (!stored)
        return 0;
    post = *stored;
    return 1;
}

void COverPostingCorrections::AddMovedPost(const CString& key, const CEntity* post)
{
    if (!post)
        return;
    CEntity* stored = m_MovedPosts.Lookup(key);
    if (stored) {
        *stored = *post;
    } else {
        auto copy = std::make_unique<CEntity>(*post);
        stored = copy.get();
        m_MovedPosts.SetAt(key, std::move(copy));
    }
    // The copy is a record of where the post stood, not a holder of the live entity's ids.
    stored->DereferenceEntityID();
}

void COverPostingCorrections::DeleteMovedPost(const CString& key)
{
    m_MovedPosts.RemoveKey(key);
}

void COverPostingCorrections::RemoveAllMovedPosts()
{
    m_MovedPosts.RemoveAll();
}

int COverPostingCorrections::IsPostManuallyAdded(unsigned long id) const
{
    for (POSITION pos = m_ManuallyAddedPosts.GetHeadPosition(); pos;) {
        const CEntity& post = m_ManuallyAddedPosts.GetNext(pos);
        LONG parentId = 0;
        const CTableXchg* row = post.GetTableXchg();
        if (row && row->GetFieldData("ParentId", parentId) > 0 && static_cast<unsigned long>(parentId) == id)
            return 1;
    }
    return 0;
}

void COverPostingCorrections::RemoveAllManuallyAddedPosts()
{
    m_ManuallyAddedPosts.RemoveAll();
}

unsigned long COverPostingCorrections::Transform(const CTTransform* transform)
{
    if (!transform)
        return static_cast<unsigned long>(cobrant::kFailure);
    // Every copy is moved aside first: one post that does not transform leaves them all where
    // they were, so the caller can report the failure and keep the layer in one system.
    std::vector<std::pair<CString, std::unique_ptr<CEntity>>> moved;
    for (const CString& key : m_MovedPosts.GetKeys()) {
        const CEntity* post = m_MovedPosts.Lookup(key);
        if (!post)
            continue;
        auto copy = std::make_unique<CEntity>(*post);
        if (const int code = copy->Transform(*transform))
            return static_cast<unsigned long>(code);
        moved.emplace_back(key, std::move(copy));
    }
    for (auto& [key, copy] : moved) {
        copy->DereferenceEntityID();
        m_MovedPosts.SetAt(key, std::move(copy));
    }
    return 0;
}

void COverPostingCorrections::ReadOldMovedPosts(CArchive& ar)
{
    // The old form was a map of entities held by value; its entries come over as copies in the
    // old map's walking order.
    CMapMovedPosts old;
    for (DWORD_PTR count = ar.ReadCount(); count > 0; --count) {
        CString key;
        ar >> key;
        auto entity = std::make_unique<CEntity>();
        entity->Serialize(ar);
        old.SetAt(key, std::move(entity));
    }
    for (const CString& key : old.GetKeys())
        m_MovedPosts.SetAt(key, std::make_unique<CEntity>(*old.Lookup(key)));
}

void COverPostingCorrections::Serialize(CArchive& ar)
{
    m_nVersion = kCurrentVersion;
    if (ar.IsStoring()) {
        ar << m_nVersion;
        m_DeletedPosts.Serialize(ar);
        m_MovedPosts.Serialize(ar);
        ar.WriteCount(static_cast<DWORD_PTR>(m_ManuallyAddedPosts.GetCount()));
        for (POSITION pos = m_ManuallyAddedPosts.GetHeadPosition(); pos;)
            m_ManuallyAddedPosts.GetNext(pos).Serialize(ar);
        return;
    }

    ar >> m_nVersion;
    m_DeletedPosts.Serialize(ar);
    m_MovedPosts.RemoveAll();
    if (m_nVersion >= 2)
        m_MovedPosts.Serialize(ar);
    else
        ReadOldMovedPosts(ar);
    for (DWORD_PTR count = ar.ReadCount(); count > 0; --count) {
        CEntity post;
        post.Serialize(ar);
        m_ManuallyAddedPosts.AddTail(post);
    }
}
