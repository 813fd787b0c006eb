// Reading XML by local names, since senders bind the namespaces to prefixes
// of their own choosing, and escaping text for it.
#pragma once

#include <initializer_list>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace platform::xml {

// The name after the prefix: "tt:Source" -> "Source".
std::string_view LocalName(std::string_view qualified);

// First child element with that local name, or an empty node.
pugi::xml_node Child(pugi::xml_node parent, std::string_view local);
// Every child element with that local name, in document order.
std::vector<pugi::xml_node> Children(pugi::xml_node parent, std::string_view local);
// First element below parent (depth first) with that local name.
pugi::xml_node Descendant(pugi::xml_node parent, std::string_view local);
// Follows a path of local names: Path(n, {"Capabilities", "Search", "XAddr"}).
pugi::xml_node Path(pugi::xml_node parent, std::initializer_list<std::string_view> names);
// Attribute by local name.
pugi::xml_attribute Attribute(pugi::xml_node node, std::string_view local);
// The element's text with surrounding blanks removed.
std::string Text(pugi::xml_node node);

// Escapes text for an element or attribute value.
std::string Escape(std::string_view text);

}  // namespace platform::xml
