/*
 * Builds the packet as a pugixml tree, a single rdf:Description inside rdf:RDF, and saves it as
 * UTF-8 between two xpacket lines written by hand. A field that is empty or false adds no
 * property, so an empty Rights still gives a packet, with a bare description. Every text value
 * goes in through SetText.
 */
#include "img/xmp.h"

#include <pugixml.hpp>

#include "util/xmlchars.h"

namespace img {

namespace {

void SetText(pugi::xml_node e, const std::string& text) {
  // pugixml escapes markup such as & and < on saving, so only characters that XML forbids outright
  // need handling here.
  const std::string clean = util::XMLChars(text);
  e.append_child(pugi::node_pcdata).set_value(clean.c_str());
}

// A property holding one value in an RDF container: an ordered list for
// the creators, a language alternative for the rights.
void InContainer(pugi::xml_node desc, const char* prop, const char* container, const std::string& text,
                 bool x_default) {
  pugi::xml_node li = desc.append_child(prop).append_child(container).append_child("rdf:li");
  if (x_default) li.append_attribute("xml:lang") = "x-default";
  SetText(li, text);
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  // pugixml may deliver the output in several chunks, so each is appended; this also keeps the
  // header already in out.
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

}  // namespace

std::string XMP(const Rights& r) {
  pugi::xml_document doc;
  pugi::xml_node meta = doc.append_child("x:xmpmeta");
  meta.append_attribute("xmlns:x") = "adobe:ns:meta/";
  pugi::xml_node rdf = meta.append_child("rdf:RDF");
  rdf.append_attribute("xmlns:rdf") = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
  pugi::xml_node desc = rdf.append_child("rdf:Description");
  desc.append_attribute("rdf:about") = "";
  desc.append_attribute("xmlns:dc") = "http://purl.org/dc/elements/1.1/";
  desc.append_attribute("xmlns:xmpRights") = "http://ns.adobe.com/xap/1.0/rights/";
  desc.append_attribute("xmlns:photoshop") = "http://ns.adobe.com/photoshop/1.0/";
  desc.append_attribute("xmlns:plus") = "http://ns.useplus.org/ldf/xmp/1.0/";

  if (!r.Creator.empty()) InContainer(desc, "dc:creator", "rdf:Seq", r.Creator, false);
  if (!r.Copyright.empty()) {
    InContainer(desc, "dc:rights", "rdf:Alt", r.Copyright, true);
    SetText(desc.append_child("xmpRights:Marked"), "True");
  }
  if (!r.WebStatement.empty()) SetText(desc.append_child("xmpRights:WebStatement"), r.WebStatement);
  if (!r.Credit.empty()) SetText(desc.append_child("photoshop:Credit"), r.Credit);
  if (r.NoAIML) SetText(desc.append_child("plus:DataMining"), kDMIProhibitedAIML);

  StringWriter w;
  w.out = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
  // The xpacket line already stands first, and XML allows a declaration only at the very start, so
  // none is written.
  doc.save(w, "  ", pugi::format_default | pugi::format_no_declaration, pugi::encoding_utf8);
  w.out += "<?xpacket end=\"w\"?>";
  return w.out;
}

}  // namespace img
