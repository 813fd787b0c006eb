/*
 * Finds XML elements and attributes by the part of their name after the prefix, and escapes text
 * for output. Child, Children, Descendant and Attribute all compare through LocalName, and Path
 * chains Child. A failed search gives an empty pugixml handle, which can be searched again without
 * harm, so callers may test just the final result.
 */
#include "platform/xml_names.h"

#include "platform/text.h"

namespace platform::xml {

std::string_view LocalName(std::string_view qualified) {
  const auto colon = qualified.rfind(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

pugi::xml_node Child(pugi::xml_node parent, std::string_view local) {
  for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element && LocalName(n.name()) == local) return n;
  }
  return {};
}

std::vector<pugi::xml_node> Children(pugi::xml_node parent, std::string_view local) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element && LocalName(n.name()) == local) out.push_back(n);
  }
  return out;
}

pugi::xml_node Descendant(pugi::xml_node parent, std::string_view local) {
  // find_node looks below parent only, so parent itself is never the match.
  return parent.find_node([local](pugi::xml_node n) {
    return n.type() == pugi::node_element && LocalName(n.name()) == local;
  });
}

pugi::xml_node Path(pugi::xml_node parent, std::initializer_list<std::string_view> names) {
  pugi::xml_node n = parent;
  for (std::string_view name : names) {
    // Each step takes the first match and does not go back: if that one lacks the next name, a
    // later sibling that has it is not tried. An empty list returns parent.
    n = Child(n, name);
    if (!n) break;
  }
  return n;
}

pugi::xml_attribute Attribute(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (LocalName(a.name()) == local) return a;
  }
  return {};
}

std::string Text(pugi::xml_node node) {
  // child_value gives the first text or CDATA child, or an empty string if there is none; text
  // after a nested element is not included.
  return std::string(Trim(node.child_value()));
}

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each input byte is visited once, so the ampersands of the inserted entities are not escaped
  // again. Text that is already escaped does get escaped a second time.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace platform::xml
