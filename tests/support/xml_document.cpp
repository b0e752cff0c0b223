/*
 * Builds a tree of elements from XML text through expat's callbacks, which share one Builder and
 * attach each new element to the innermost one still open.
 */
#include "tests/support/xml_document.h"

#include <expat.h>

#include <functional>

namespace testsupport {

namespace {

struct Builder {
  XmlDocument doc;
  // The path from the root to the current element. The pointers own nothing and stay valid when a
  // children vector grows, since the elements live on the heap.
  std::vector<XmlElement*> open;
};

void on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto* b = static_cast<Builder*>(data);
  auto e = std::make_unique<XmlElement>();
  e->name = name;
  // expat passes names and values alternately, ended by a null.
  for (const XML_Char** a = attrs; *a; a += 2) e->attributes[a[0]] = a[1];
  XmlElement* raw = e.get();
  if (b->open.empty())
    b->doc.root = std::move(e);
  else
    b->open.back()->children.push_back(std::move(e));
  b->open.push_back(raw);
}

void on_end(void* data, const XML_Char*) { static_cast<Builder*>(data)->open.pop_back(); }

void on_text(void* data, const XML_Char* s, int len) {
  auto* b = static_cast<Builder*>(data);
  // expat may deliver one text in several pieces, hence the append.
  if (!b->open.empty()) b->open.back()->text.append(s, static_cast<size_t>(len));
}

void on_declaration(void* data, const XML_Char*, const XML_Char*, int) {
  static_cast<Builder*>(data)->doc.has_declaration = true;
}

}  // namespace

std::vector<const XmlElement*> XmlElement::all(const std::string& element) const {
  std::vector<const XmlElement*> out;
  std::function<void(const XmlElement&)> walk = [&](const XmlElement& e) {
    if (e.name == element) out.push_back(&e);
    for (const auto& c : e.children) walk(*c);
  };
  walk(*this);
  return out;
}

const XmlElement* XmlElement::by_id(const std::string& id) const {
  // A missing id reads as an empty string, so searching for "" matches an element without one.
  if (attribute("id") == id) return this;
  for (const auto& c : children)
    if (const XmlElement* found = c->by_id(id)) return found;
  return nullptr;
}

XmlDocument parse_xml(std::string_view text) {
  Builder b;
  XML_Parser p = XML_ParserCreate("UTF-8");
  XML_SetUserData(p, &b);
  XML_SetElementHandler(p, on_start, on_end);
  XML_SetCharacterDataHandler(p, on_text);
  XML_SetXmlDeclHandler(p, on_declaration);
  if (XML_Parse(p, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_ERROR) {
    b.doc.error = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " +
                  std::to_string(XML_GetCurrentLineNumber(p));
    // Drops the partly built tree, so a null root marks text that failed to parse.
    b.doc.root.reset();
  }
  XML_ParserFree(p);
  return std::move(b.doc);
}

}  // namespace testsupport
