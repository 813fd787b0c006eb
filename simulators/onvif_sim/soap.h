// SOAP 1.2 envelopes: reading a request with pugixml by local names (senders
// use any namespace prefixes) and writing replies and faults.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "platform/xml_names.h"

namespace onvif_sim {

using platform::xml::Child;
using platform::xml::Escape;
using platform::xml::LocalName;

// The trimmed text of the first child element with this local name; empty
// when there is none.
std::string ChildText(pugi::xml_node parent, std::string_view localName);
// The namespace URI the element's prefix (or default) is bound to.
std::string NamespaceOf(pugi::xml_node element);

struct SoapRequest {
  pugi::xml_document document;
  pugi::xml_node header;     // may be empty
  pugi::xml_node operation;  // the first element of the body
};

enum class ParseResult { kOk, kMalformed, kVersionMismatch };
ParseResult ParseSoap(const std::string& text, SoapRequest& out);

// A full envelope around body content, with the ONVIF prefixes declared.
std::string Envelope(const std::string& body);
// code is "env:Sender" or "env:Receiver"; subcodes are "ter:..." names.
std::string Fault(const std::string& code, const std::string& subcode,
                  const std::string& subsubcode, const std::string& reason);

}  // namespace onvif_sim
