// An XML file read by a real parser (expat), for tests that check a file a
// program wrote is well-formed XML and look at its elements: a tree of
// elements with their attributes and text.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;  // the character data directly inside it
  std::vector<std::unique_ptr<XmlElement>> children;

  std::string attribute(const std::string& key) const {
    const auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second;
  }
  // Every element below this one (itself included) named `element`, in document order.
  std::vector<const XmlElement*> all(const std::string& element) const;
  // The first below it with this id, or null.
  const XmlElement* by_id(const std::string& id) const;
};

struct XmlDocument {
  std::unique_ptr<XmlElement> root;  // null when the text is not well-formed
  std::string error;                 // the parser's, with its line
  bool has_declaration = false;      // <?xml ...?>
};

XmlDocument parse_xml(std::string_view text);

}  // namespace testsupport
