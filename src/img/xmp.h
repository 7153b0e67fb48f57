// The rights metadata that published pictures carry: an XMP packet with
// the creator, the copyright notice, the page that states the rights, the
// credit line and, when the owner reserves the works, the IPTC PLUS
// data-mining property set to "prohibited for AI/ML training".
#pragma once

#include <string>

namespace img {

// The PLUS vocabulary's value for "prohibited for AI/ML training".
inline constexpr const char* kDMIProhibitedAIML = "http://ns.useplus.org/ldf/vocab/DMI-PROHIBITED-AIMLTRAINING";

struct Rights {
  bool NoAIML = false;       // plus:DataMining
  std::string Creator;       // dc:creator, plain text
  std::string Copyright;     // dc:rights, plain text
  std::string WebStatement;  // xmpRights:WebStatement, an absolute address
  std::string Credit;        // photoshop:Credit, the credit line

  bool Empty() const {
    return !NoAIML && Creator.empty() && Copyright.empty() && WebStatement.empty() && Credit.empty();
  }
};

// The XMP packet (UTF-8, with its xpacket wrapper) that states r; empty
// texts are left out. Any text is reduced to what XML allows.
std::string XMP(const Rights& r);

}  // namespace img
