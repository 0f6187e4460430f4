// The drawing-object store: one file per layer folder holding the drawing objects of every
// kind, with additions, deletions and updates by id, searches, extents and reprojection.
#pragma once

#include "platform/mfc/String.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/trelloc/SDO.h"

#include <functional>
#include <memory>
#include <vector>

class CDC;
class CWnd;
class CTTransform;
class CTLengthUnit;

/// What every drawing-object interface offers: conversion of map points into device pixels
/// for drawing, hooks around drawing, and the geometry helpers of copies.
class CSDOInterface
{
public:
    CSDOInterface() = default;
    virtual ~CSDOInterface() = default;
    CSDOInterface(const CSDOInterface&) = delete;
    CSDOInterface& operator=(const CSDOInterface&) = delete;

    /// The path of the file behind the interface; empty when there is none.
    virtual CString GetSDOFilePath() const { return CString(); }
    /// Called before the objects of a kind are drawn on dc; false stops the drawing.
    virtual bool OnBeginDraw(CDC* dc, int sdoType) { return true; }
    /// Converts a map point into device pixels. The base knows no window: false.
    virtual bool MapToPixel(SDOPt point, POINT* pixel);
    /// Called after the objects of a kind were drawn on dc.
    virtual bool OnEndDraw(CDC* dc, int sdoType) { return true; }
    /// Called before one object is drawn; false skips it.
    virtual bool OnDrawObject(CDC* dc, const CSDO* object, BOOL selected) { return true; }

    /// Transforms one drawing object (see CSDO::Transform); 0 on success, else the code of
    /// the transform; 1 for a null object.
    static int TransformSDO(CSDO* object, const CTTransform& transform, const CTLengthUnit& fromUnit,
                            const CTLengthUnit& toUnit);
    /// True when the object's bounding box lies in the rectangle: wholly inside with wholly,
    /// else touching it at all.
    static bool IsSDOObjectInRectangle(const CSDO& object, double minX, double minY, double maxX, double maxY,
                                       bool wholly);

    /// The window through which map points become pixels; not owned, null until the drawing
    /// side sets it.
    CWnd* m_pWnd = nullptr;
};

/// The drawing-object store of a layer folder. The file is "<storage name>.sdo" in the folder,
/// a file of this library's own making: a header naming the storage, the coordinate system of
/// the objects and the next free id, then every object with its kind. The whole file is read
/// when the store opens and written whole, through a new file renamed over the old one, when it
/// is saved; a store that cannot write keeps its changes and says so.
class CSDOStructuredStorageInterface : public CSDOInterface
{
public:
    /// The storage of the annotation objects of a layer.
    static constexpr const char* kDefaultStorageName = "Annotation Object";
    static constexpr const char* kFileExtension = ".sdo";

    CSDOStructuredStorageInterface() = default;
    ~CSDOStructuredStorageInterface() override = default;

    CString GetSDOFilePath() const override;

    // --- File --------------------------------------------------------------------------------
    /// Starts an empty store in folder under the storage name with the objects' coordinate
    /// system (may be null: none) and writes its file at once. True when the file was written;
    /// the store is then open. False when the file cannot be written or exists already (a
    /// store is never started over objects drawn before).
    BOOL Create(const char* folder, const char* storageName, const CTCoordSys* coordSys);
    /// Reads the store's file in folder. False (store closed, error text set) when the file is
    /// missing, damaged or holds another storage. Opening the store that is open is true.
    BOOL Open(const char* folder, const char* storageName);
    /// Points the store at another folder (the file name stays); an open store is not reread.
    void SetSDOFilePath(const char* folder);
    /// Writes the file when the store changed since it was read or written, or always with
    /// always set. True when the file holds what the store holds; false when the store is not
    /// open or the file could not be written (the store keeps its changes then).
    BOOL Save(BOOL always = FALSE);
    /// Closes the store without saving; changes not saved are dropped. Always true.
    BOOL Close();
    bool IsOpen() const { return m_bOpen; }
    /// True when the store holds changes its file does not.
    bool IsModified() const { return m_bModified; }
    /// Why the last Create, Open or Save failed.
    const CString& GetErrorString() const { return m_strError; }
    const CString& GetStorageName() const { return m_strStorageName; }
    const CString& GetFolder() const { return m_strFolder; }

    // --- Objects -------------------------------------------------------------------------------
    /// Stores a copy of the object under a new id, which the object is also given (any id it
    /// carried is ignored). The new id; 0 for no object or a store that is not open.
    DWORD Add(CSDO* object);
    /// Removes the stored objects having the ids and kinds of the listed ones; the number
    /// removed.
    int Delete(const CSDOList& objects);
    /// Removes every object of a kind; the number removed.
    int DeleteAll(int sdoType);
    /// Replaces the stored objects having the ids and kinds of the listed ones by copies; the
    /// number replaced.
    int Update(const CSDOList& objects);
    /// Objects of a kind; GetObjectCount() counts every kind.
    int GetObjectCount(int sdoType) const;
    int GetObjectCount() const { return static_cast<int>(m_Objects.size()); }
    /// The object at index in store order (the order of addition); null outside. Not owned.
    const CSDO* GetObjectAt(int index) const;
    /// The object with the id; null when none. Not owned.
    const CSDO* Lookup(DWORD id) const;

    // --- Searches: copies of the objects found are appended to found (owning list) -----------
    /// Objects of the kind within distance of (x, y): inside a closed object counts as 0.
    int SearchPoint(double x, double y, double distance, int sdoType, CSDOList& found) const;
    /// Objects of the kind touching the box of the points (at least 2).
    int SearchRectangle(const std::vector<SDOPt>& points, int sdoType, CSDOList& found) const;
    /// Objects of the kind touching the closed ring (at least 3 points).
    int SearchPolygon(const std::vector<SDOPt>& ring, int sdoType, CSDOList& found) const;

    // --- Extents and coordinates -------------------------------------------------------------
    /// Widens the four values by the bounding boxes of every object. False when the store is
    /// not open.
    BOOL GrowExtents(double& maxY, double& minY, double& maxX, double& minX) const;
    /// The bounding box of every object; false when the store is not open or empty.
    BOOL GetExtents(double& minX, double& minY, double& maxX, double& maxY) const;
    const CTCoordSys& GetCoordSys() const { return m_CoordSys; }
    /// Transforms every object from the store's system into newSystem, which the store then
    /// takes. A store without a system takes the new one without moving anything. False (and
    /// nothing changed) when the store is not open or an object does not transform.
    BOOL UpdateCoordinates(const CTCoordSys& newSystem);

    // --- Drawing -------------------------------------------------------------------------------
    /// Draws the objects of a kind on dc, each with its line and fill, converting map points
    /// through MapToPixel; objects whose id is in selected (may be null) are reported selected
    /// to OnDrawObject. False, with nothing drawn, when the store is not open, OnBeginDraw
    /// refuses, or a point cannot be converted (no window is known yet).
    BOOL Draw(CDC* dc, int sdoType, const std::vector<DWORD>* selected = nullptr);
    /// Draws the objects of a kind as Draw does, converting map points through toPixel in
    /// place of MapToPixel (for drawings whose mapping is not the window's).
    BOOL Draw(CDC* dc, int sdoType, const std::function<bool(SDOPt, POINT*)>& toPixel);
    /// Draws one object the same way; false when a point cannot be converted.
    bool DrawSDO(CDC* dc, const CSDO& object);

    /// The bytes of the store's file for the given contents (also used to check what a file
    /// holds).
    std::vector<unsigned char> WriteBytes() const;

private:
    /// MapToPixel, or the conversion of the drawing under way when it brought its own.
    bool ToPixel(SDOPt point, POINT* pixel);
    const std::function<bool(SDOPt, POINT*)>* m_pToPixel = nullptr;

    bool ReadBytes(const std::vector<unsigned char>& bytes, const char* storageName);
    std::vector<std::unique_ptr<CSDO>>::iterator Find(const CSDO& object);

    CString m_strFolder;
    CString m_strStorageName = kDefaultStorageName;
    CString m_strError;
    CTCoordSys m_CoordSys;
    std::vector<std::unique_ptr<CSDO>> m_Objects;
    DWORD m_dwNextID = 1;
    bool m_bOpen = false;
    bool m_bModified = false;
};
