/*
 * Reads SOAP 1.2 requests into a pugixml tree and builds replies as plain strings. ParseSoap loads
 * the text into the caller's SoapRequest and leaves the header and operation as handles into that
 * same document, so they are usable only while it lives unchanged. Fault composes its content and
 * hands it to Envelope, so faults and ordinary replies share one set of prefix declarations.
 */
#include "simulators/onvif_sim/soap.h"

#include <cstring>

namespace onvif_sim {

namespace {

constexpr const char* kSoap12 = "http://www.w3.org/2003/05/soap-envelope";

}  // namespace

std::string ChildText(pugi::xml_node parent, std::string_view localName) {
  return platform::xml::Text(Child(parent, localName));
}

// Walks from the element towards the root, so the nearest declaration wins. For "s:Envelope" it
// looks for the attribute "xmlns:s", for a name without a colon "xmlns"; an undeclared prefix
// gives an empty string.
std::string NamespaceOf(pugi::xml_node element) {
  const std::string_view name = element.name();
  const auto colon = name.find(':');
  const std::string attribute =
      colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  for (auto n = element; n; n = n.parent()) {
    if (auto a = n.attribute(attribute.c_str())) return a.value();
  }
  return {};
}

ParseResult ParseSoap(const std::string& text, SoapRequest& out) {
  const auto parsed =
      out.document.load_buffer(text.data(), text.size(), pugi::parse_default & ~pugi::parse_pi);
  if (!parsed) return ParseResult::kMalformed;
  const auto envelope = out.document.document_element();
  if (LocalName(envelope.name()) != "Envelope") return ParseResult::kMalformed;
  // The name is checked first, so an Envelope bound to another namespace is reported as a version
  // mismatch and not as malformed XML.
  if (NamespaceOf(envelope) != kSoap12) return ParseResult::kVersionMismatch;
  out.header = Child(envelope, "Header");
  const auto body = Child(envelope, "Body");
  if (!body) return ParseResult::kMalformed;
  // Text ahead of the operation is passed over; a body with no element at all is malformed.
  for (auto c = body.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) {
      out.operation = c;
      return ParseResult::kOk;
    }
  }
  return ParseResult::kMalformed;
}

std::string Envelope(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\""
         " xmlns:xs=\"http://www.w3.org/2001/XMLSchema\""
         " xmlns:tt=\"http://www.onvif.org/ver10/schema\""
         " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\""
         " xmlns:trc=\"http://www.onvif.org/ver10/recording/wsdl\""
         " xmlns:tse=\"http://www.onvif.org/ver10/search/wsdl\""
         " xmlns:trp=\"http://www.onvif.org/ver10/replay/wsdl\""
         " xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\""
         " xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\""
         " xmlns:tns1=\"http://www.onvif.org/ver10/topics\""
         " xmlns:ter=\"http://www.onvif.org/ver10/error\">"
         "<env:Body>" +
         body + "</env:Body></env:Envelope>\n";
}

// A subsubcode counts only when there is a subcode to nest it in. Only the reason is escaped; the
// codes go in as they are.
std::string Fault(const std::string& code, const std::string& subcode,
                  const std::string& subsubcode, const std::string& reason) {
  std::string sub;
  if (!subcode.empty()) {
    sub = "<env:Subcode><env:Value>" + subcode + "</env:Value>";
    if (!subsubcode.empty()) {
      sub += "<env:Subcode><env:Value>" + subsubcode + "</env:Value></env:Subcode>";
    }
    sub += "</env:Subcode>";
  }
  return Envelope("<env:Fault><env:Code><env:Value>" + code + "</env:Value>" + sub +
                  "</env:Code><env:Reason><env:Text xml:lang=\"en\">" + Escape(reason) +
                  "</env:Text></env:Reason></env:Fault>");
}

}  // namespace onvif_sim
