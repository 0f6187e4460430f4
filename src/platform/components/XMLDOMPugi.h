// The pugixml tree behind a DOM document or node, for code that writes elements directly
// (the coordinate-system library's XML form). Include only where pugixml is linked.
#pragma once

#include <pugixml.hpp>

struct IXMLDOMDocument;
struct IXMLDOMNode;

/// The document's tree; null for a document of another implementation.
pugi::xml_document* XmlDomPugiDocument(IXMLDOMDocument* document);
/// The node's handle (empty for an attribute or another implementation's node).
pugi::xml_node XmlDomPugiNode(IXMLDOMNode* node);
