// The XML history companion of a layer file ("Layer.vsl.xml"): the current attributes of the
// layer and the attributes as they were at earlier stores, newest first.
#pragma once

#include "platform/com/Variant.h"
#include "platform/mfc/String.h"

struct IXMLDOMDocument;
struct IXMLDOMNode;
class CLayerAttributes;

/// Root, entry and history element names and the number of earlier entries kept.
inline constexpr const char* kLayerXmlRoot = "vsl";
inline constexpr const char* kLayerXmlEntry = "Layer";
inline constexpr int kLayerXmlHistorySize = 25;

/// Prepares the companion of layerFile (its path with ".xml" appended) for a new entry: the
/// current entry moves to the front of "History", which keeps historySize entries, and a new
/// empty entry takes its place. A missing, unreadable or misshapen companion is started
/// afresh. *destination receives the companion's path (VT_BSTR; left empty when historySize
/// is 0 or less), *document the document and *entry the new entry, each with a reference for
/// the caller. False when no DOM document can be made.
bool OpenLayerXml(const char* layerFile, const char* rootName, const char* entryName, int historySize,
    VARIANT* destination, IXMLDOMDocument** document, IXMLDOMNode** entry);

/// Appends an element named name to parent (the document when parent is null) with text
/// escaped by EscapeXmlText (none when text is null or empty). The new element with a
/// reference for the caller; null when it could not be made.
IXMLDOMNode* AddXmlElement(IXMLDOMDocument* document, IXMLDOMNode* parent, const OLECHAR* name, const OLECHAR* text);
/// The same, inserting the element before reference.
IXMLDOMNode* InsertXmlElementBefore(IXMLDOMDocument* document, IXMLDOMNode* parent, IXMLDOMNode* reference,
    const OLECHAR* name, const OLECHAR* text);

/// The companion's escaping of element texts, applied in this order: "&" -> "&amp;",
/// "<" -> "&lt;", ">" -> "&gt;", tab -> "&#09;", line feed -> "&#10;", carriage return ->
/// "&#15;". The DOM escapes the result again when it writes the file. Caller frees the BSTR.
[[nodiscard]] BSTR EscapeXmlText(const OLECHAR* text);
/// Undoes EscapeXmlText (the six replacements in the opposite order), for readers of the file.
CString UnescapeXmlText(const CString& text);

/// Writes the companion of layerFile after a store: a new entry whose "Attributes" element the
/// record fills. Failures are not reported; a failed save leaves the old companion as it was.
void WriteLayerXmlCompanion(const CString& layerFile, CLayerAttributes& record);
