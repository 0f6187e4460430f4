// COverPostingCorrections: what the user did to the posted texts of a layer (posts deleted,
// posts moved with a copy of each as the user left it, posts added by hand), kept by the layer
// document and stored in "OverPostingCorrections.dat" of the layer folder.
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "siblings/entivel/Entity.h"

#include <array>
#include <memory>
#include <vector>

class CArchive;
class CTTransform;

/// The over-posting corrections of one layer.
///
/// File record (an archive without class header):
///   version        1 byte, 3 written
///   deleted posts  count (WORD, or 0xFFFF then DWORD), then each post key as a string
///   moved posts    version 2 and later: DWORD 1 (ignored when read), DWORD count (read signed,
///                  0 or less: none), then per entry the post key and the entity's own record;
///                  versions 0 and 1: count (WORD form), then per entry key and entity record
///   added posts    count (WORD form), then each entity's own record
class COverPostingCorrections : public CObject
{
    DECLARE_DYNCREATE(COverPostingCorrections)
public:
    /// Post key to the moved post's copy. The map owns its entities: replacing, removing and
    /// emptying delete them. Entries are kept in 17 hash buckets by the string hash of the key
    /// (hash = hash * 33 + signed character), each bucket newest first; a walk goes through
    /// the buckets in order, which is the order of the entries in the file.
    class CMapMovedPosts
    {
    public:
        static constexpr unsigned kHashTableSize = 17;

        CMapMovedPosts() = default;
        virtual ~CMapMovedPosts() = default;
        CMapMovedPosts(const CMapMovedPosts&) = delete;
        CMapMovedPosts& operator=(const CMapMovedPosts&) = delete;

        /// Writes or reads the moved posts in their current form (DWORD 1, DWORD count,
        /// entries). Reading empties the map first, then adds every entry read.
        virtual void Serialize(CArchive& ar);

        int GetCount() const { return m_nCount; }
        bool IsEmpty() const { return m_nCount == 0; }
        /// The stored copy under key (owned by the map), null when absent.
        CEntity* Lookup(const char* key) const;
        /// Stores entity under key, deleting an entity stored there before. A null entity
        /// removes the key.
        void SetAt(const char* key, std::unique_ptr<CEntity> entity);
        /// Deletes the copy under key and forgets the key; false when absent.
        bool RemoveKey(const char* key);
        /// Deletes every copy.
        void RemoveAll();
        /// The keys in walking order.
        std::vector<CString> GetKeys() const;

        /// The string hash the buckets are chosen by (before taking it modulo the table size).
        static unsigned HashKey(const char* key);

    private:
        struct Assoc
        {
            CString key;
            std::unique_ptr<CEntity> entity;
        };
        using Bucket = std::vector<Assoc>;

        static unsigned BucketOf(const char* key) { return HashKey(key) % kHashTableSize; }
        const Assoc* Find(const char* key) const;

        std::array<Bucket, kHashTableSize> m_Buckets;
        int m_nCount = 0;
    };

    /// The version written by every store.
    static constexpr signed char kCurrentVersion = 3;

    /// An empty set of version 3.
    COverPostingCorrections();
    ~COverPostingCorrections() override;
    COverPostingCorrections(const COverPostingCorrections&) = delete;
    COverPostingCorrections& operator=(const COverPostingCorrections&) = delete;

    /// The post key of a posted text: its "DataId" text, "~", then its "RenderId" in decimal.
    /// A missing or empty field counts as "" and 0. Only entities of type 402 have one.
    static CString MakePostKey(const CEntity& post);
    /// True for the entity type of posted texts (402).
    static bool IsPost(const CEntity& entity);

    int ExistDeletedPosts() const { return m_DeletedPosts.IsEmpty() ? 0 : 1; }
    int ExistMovedPosts() const { return m_MovedPosts.IsEmpty() ? 0 : 1; }
    int ExistManuallyAddedPosts() const { return m_ManuallyAddedPosts.IsEmpty() ? 0 : 1; }
    /// True when the set was read from a file older than version 3.
    bool IsPreCalloutVersion() const { return m_nVersion < kCurrentVersion; }
    /// The version of the last load (3 for a new set and after a store).
    signed char GetVersion() const { return m_nVersion; }

    // --- Deleted posts (a key may be recorded more than once) ------------------------------
    /// 1 when key is among the deleted posts.
    int IsPostDeleted(const CString& key) const;
    /// Appends key.
    void AddDeletedPost(const CString& key);
    /// Removes the first occurrence of key, if any.
    void DeleteDeletedPost(const CString& key);
    void RemoveAllDeletedPosts();
    const CStringList& GetDeletedPosts() const { return m_DeletedPosts; }

    // --- Moved posts ------------------------------------------------------------------------
    /// 1 when key is among the moved posts.
    int IsPostMoved(const CString& key) const;
    /// 1 when key is among the moved posts; the stored copy is then assigned to post.
    int GetMovedPostInfo(const CString& key, CEntity& post) const;
    /// Stores a copy of post (not owned; null changes nothing) under key, or gives the copy
    /// already stored there post's value. The stored copy keeps ids of its own.
    void AddMovedPost(const CString& key, const CEntity* post);
    /// Deletes the copy under key; an absent key changes nothing.
    void DeleteMovedPost(const CString& key);
    void RemoveAllMovedPosts();
    const CMapMovedPosts& GetMovedPosts() const { return m_MovedPosts; }
    CMapMovedPosts& GetMovedPosts() { return m_MovedPosts; }

    // --- Manually added posts ---------------------------------------------------------------
    /// 1 when a manually added post's "ParentId" equals id (searched from the head).
    int IsPostManuallyAdded(unsigned long id) const;
    void RemoveAllManuallyAddedPosts();
    /// The manually added posts, held by value.
    CPositionList<CEntity>& GetManuallyAddedPosts() { return m_ManuallyAddedPosts; }
    const CPositionList<CEntity>& GetManuallyAddedPosts() const { return m_ManuallyAddedPosts; }

    /// Reprojects every moved post's copy. All or nothing: when one copy does not transform,
    /// its code is returned and every copy stays as it was. 0 when all moved (or there are
    /// none); a null transform changes nothing and returns 1.
    unsigned long Transform(const CTTransform* transform);

    /// Writes or reads the whole record (see the class comment). Storing always writes version
    /// 3; loading appends the deleted and added posts read and replaces the moved posts.
    void Serialize(CArchive& ar) override;

private:
    /// Reads the moved posts of versions 0 and 1 (WORD-form count, entries) into the map.
    void ReadOldMovedPosts(CArchive& ar);

    CStringList m_DeletedPosts{10};
    CMapMovedPosts m_MovedPosts;
    CPositionList<CEntity> m_ManuallyAddedPosts{10};
    signed char m_nVersion = kCurrentVersion;
};
