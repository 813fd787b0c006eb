// Reading ONVIF answers: elements are matched by local name, since recorders
// bind the standard namespaces to prefixes of their own choosing.
#pragma once

#include <string>
#include <string_view>

#include "platform/xml_names.h"

namespace onvif {

using platform::xml::Attribute;
using platform::xml::Child;
using platform::xml::Children;
using platform::xml::Descendant;
using platform::xml::Escape;
using platform::xml::LocalName;
using platform::xml::Path;
using platform::xml::Text;

// At most maxBytes of UTF-8 text, cut before a character, not inside one.
std::string CutUtf8(std::string_view text, std::size_t maxBytes);

}  // namespace onvif
